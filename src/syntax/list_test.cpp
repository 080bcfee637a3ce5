#include "syntax/list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>


namespace {

// Allocations made on this thread while a Counting is alive.
thread_local bool counting = false;
thread_local size_t allocations = 0;
thread_local size_t allocated_bytes = 0;

struct Counting {
  Counting() {
    allocations = 0;
    allocated_bytes = 0;
    counting = true;
  }
  ~Counting() { counting = false; }
};

}  // namespace

// Counts what this thread asks for while a Counting is alive; the blocks
// come from malloc, and go back to it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(size_t size) {
  if (counting) {
    ++allocations;
    allocated_bytes += size;
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace vell {
namespace {

TEST(List, IsOnePointerAndAnEmptyListAllocatesNothing) {
  static_assert(sizeof(List<std::string>) == sizeof(void*));
  static_assert(sizeof(List<std::string_view>) == sizeof(void*));
  Counting counted;
  List<std::string> none;
  std::vector<std::string> scratch;
  List<std::string> from_empty = take_list(scratch);
  List<std::string> copied = none;
  copied = from_empty;
  EXPECT_TRUE(none.empty() && from_empty.empty() && copied.empty());
  EXPECT_EQ(none.size(), 0u);
  EXPECT_EQ(none.begin(), none.end());
  EXPECT_EQ(allocations, 0u);
}

TEST(List, HoldsExactlyItsItemsInOneBlock) {
  std::vector<std::string_view> scratch;
  scratch.reserve(64);
  scratch.push_back("a");
  scratch.push_back("b");
  scratch.push_back("c");
  size_t bytes = 0;
  List<std::string_view> list;
  {
    Counting counted;
    list = take_list(scratch);
    EXPECT_EQ(allocations, 1u);
    bytes = allocated_bytes;
  }
  // One word for the count, then the items, whatever room the vector had.
  EXPECT_EQ(bytes, sizeof(size_t) + 3 * sizeof(std::string_view));
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(list.front(), "a");
  EXPECT_EQ(list.back(), "c");
  EXPECT_EQ(list[1], "b");
  // The scratch vector is left empty with its room, for the next list.
  EXPECT_TRUE(scratch.empty());
  EXPECT_GE(scratch.capacity(), 64u);
}

TEST(List, CopiesAreDeepAndMovesKeepTheItemsInPlace) {
  List<std::string> list{"a", "b"};
  List<std::string> copy = list;
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_NE(copy.data(), list.data());
  copy[1] = "changed";
  EXPECT_EQ(list[1], "b");

  const std::string* items = list.data();
  List<std::string> moved = std::move(list);
  EXPECT_EQ(moved.data(), items);
  EXPECT_TRUE(list.empty());
  moved = copy;
  EXPECT_EQ(moved[1], "changed");
  moved.push_back("c");
  ASSERT_EQ(moved.size(), 3u);
  EXPECT_EQ(moved[0], "a");
  EXPECT_EQ(moved[2], "c");
  moved.clear();
  EXPECT_TRUE(moved.empty());
}

// Counts the live copies, and throws on the copy the test names.
struct Fragile {
  static inline int live = 0;
  static inline int copies_left = 0;
  Fragile() { ++live; }
  Fragile(const Fragile&) {
    if (copies_left-- == 0) throw std::runtime_error("copy");
    ++live;
  }
  ~Fragile() { --live; }
};

TEST(List, AFailedCopyLeavesNothingBehind) {
  std::vector<Fragile> items(4);
  Fragile::copies_left = 2;
  EXPECT_THROW(List<Fragile>(items.begin(), items.end()), std::runtime_error);
  EXPECT_EQ(Fragile::live, 4);
  Fragile::copies_left = 100;
  List<Fragile> list(items.begin(), items.end());
  Fragile::copies_left = 1;
  EXPECT_THROW({ List<Fragile> copy(list); }, std::runtime_error);
  EXPECT_EQ(Fragile::live, 8);
}

}  // namespace
}  // namespace vell

namespace vell {
namespace {

TEST(ListArena, ListsShareItsChunksAndStillDestroyTheirItems) {
  ListArena arena;
  const auto shared = std::make_shared<int>(7);
  std::vector<std::shared_ptr<int>> scratch;
  scratch.reserve(2);
  std::vector<List<std::shared_ptr<int>>> lists;
  lists.reserve(1000);
  {
    Counting counted;
    for (int i = 0; i < 1000; ++i) {
      scratch.push_back(shared);
      scratch.push_back(shared);
      lists.push_back(take_list(scratch, &arena));
    }
    // A thousand blocks of 40 bytes: one chunk and the list of chunks.
    EXPECT_LE(allocations, 2u);
  }
  EXPECT_EQ(shared.use_count(), 2001);
  EXPECT_EQ(*lists[999][1], 7);
  lists.clear();
  EXPECT_EQ(shared.use_count(), 1);
}

TEST(ListArena, ACopyOutlivesTheRoomItWasCopiedFrom) {
  ListArena arena;
  std::vector<std::string_view> scratch{"a", "b"};
  List<std::string_view> built = take_list(scratch, &arena);
  const List<std::string_view> copy = built;
  built.clear();
  arena.reuse();
  // The same room is handed out again, and written over.
  scratch = {"x", "y"};
  const List<std::string_view> again = take_list(scratch, &arena);
  EXPECT_EQ(copy, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(again, (std::vector<std::string>{"x", "y"}));
  // A block longer than a quarter chunk has one of its own.
  std::vector<std::string_view> many(10000, std::string_view("z"));
  const List<std::string_view> long_list = take_list(many, &arena);
  EXPECT_EQ(long_list.size(), 10000u);
  EXPECT_EQ(long_list.back(), "z");
}

TEST(ListArena, AnAssignedListReusesItsBlockOnlyWhenTheItemsFit) {
  ListArena arena;
  const auto shared = std::make_shared<int>(1);
  std::vector<std::shared_ptr<int>> scratch{shared, shared, shared};
  List<std::shared_ptr<int>> list = take_list(scratch, &arena);
  const auto* block = list.data();
  // As many or fewer items land where the old ones were, which are gone.
  scratch = {std::make_shared<int>(2), std::make_shared<int>(3)};
  list.assign(&arena, std::move(scratch));
  EXPECT_EQ(list.data(), block);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(*list[1], 3);
  EXPECT_EQ(shared.use_count(), 1);
  EXPECT_TRUE(scratch.empty());
  // More than the block held take a new one.
  scratch = {shared, shared, shared};
  list.assign(&arena, std::move(scratch));
  EXPECT_NE(list.data(), block);
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(shared.use_count(), 4);
  // A heap list, or none given, is built anew on the heap as before.
  List<std::shared_ptr<int>> heap{shared};
  scratch = {shared};
  heap.assign(nullptr, std::move(scratch));
  EXPECT_EQ(heap.size(), 1u);
  scratch.clear();
  list.assign(&arena, std::move(scratch));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(shared.use_count(), 2);
}

}  // namespace
}  // namespace vell
