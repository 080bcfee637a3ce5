#include "ast/list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ast/lib.h"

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
  static_assert(sizeof(List<Arg>) == sizeof(void*));
  static_assert(sizeof(List<Text>) == sizeof(void*));
  Counting counted;
  List<Arg> none;
  std::vector<Arg> scratch;
  List<Arg> from_empty = take_list(scratch);
  List<Arg> copied = none;
  copied = from_empty;
  EXPECT_TRUE(none.empty() && from_empty.empty() && copied.empty());
  EXPECT_EQ(none.size(), 0u);
  EXPECT_EQ(none.begin(), none.end());
  EXPECT_EQ(allocations, 0u);
}

TEST(List, HoldsExactlyItsItemsInOneBlock) {
  std::vector<Text> scratch;
  scratch.reserve(64);
  scratch.push_back("a");
  scratch.push_back("b");
  scratch.push_back("c");
  size_t bytes = 0;
  List<Text> list;
  {
    Counting counted;
    list = take_list(scratch);
    EXPECT_EQ(allocations, 1u);
    bytes = allocated_bytes;
  }
  // One word for the count, then the items, whatever room the vector had.
  EXPECT_EQ(bytes, sizeof(size_t) + 3 * sizeof(Text));
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(list.front(), "a");
  EXPECT_EQ(list.back(), "c");
  EXPECT_EQ(list[1], "b");
  // The scratch vector is left empty with its room, for the next list.
  EXPECT_TRUE(scratch.empty());
  EXPECT_GE(scratch.capacity(), 64u);
}

TEST(List, CopiesAreDeepAndMovesKeepTheItemsInPlace) {
  List<Arg> list{Arg{Arg::Kind::Binding, "a", parse_expr("a")}, Arg{Arg::Kind::Literal, "b", {}}};
  List<Arg> copy = list;
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_NE(copy.data(), list.data());
  EXPECT_NE(&copy[0].expr.get(), &list[0].expr.get());
  copy[1].text = "changed";
  EXPECT_EQ(list[1].text, "b");

  const Arg* items = list.data();
  List<Arg> moved = std::move(list);
  EXPECT_EQ(moved.data(), items);
  EXPECT_TRUE(list.empty());
  moved = copy;
  EXPECT_EQ(moved[1].text, "changed");
  moved.push_back(Arg{Arg::Kind::Anchor, "c", {}});
  ASSERT_EQ(moved.size(), 3u);
  EXPECT_EQ(moved[0].expr->kind, Expr::Kind::Path);
  EXPECT_EQ(moved[2].text, "c");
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

TEST(List, AMovedDocumentKeepsItsNodesLists) {
  Document document;
  Node node;
  node.tag = "btn";
  node.args = {Arg{Arg::Kind::Literal, document.texts->keep("Save"), {}}};
  node.actions = {document.texts->keep("save()")};
  document.nodes.push_back(std::move(node));
  const Arg* args = document.nodes[0].args.data();
  const Text* actions = document.nodes[0].actions.data();
  Document moved = std::move(document);
  EXPECT_EQ(moved.nodes[0].args.data(), args);
  EXPECT_EQ(moved.nodes[0].actions.data(), actions);
  EXPECT_EQ(moved.nodes[0].args[0].text, "Save");
  EXPECT_EQ(moved.nodes[0].actions[0], "save()");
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
  std::vector<Text> scratch{"a", "b"};
  List<Text> built = take_list(scratch, &arena);
  const List<Text> copy = built;
  built.clear();
  arena.reuse();
  // The same room is handed out again, and written over.
  scratch = {"x", "y"};
  const List<Text> again = take_list(scratch, &arena);
  EXPECT_EQ(copy, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(again, (std::vector<std::string>{"x", "y"}));
  // A block longer than a quarter chunk has one of its own.
  std::vector<Text> many(10000, Text("z"));
  const List<Text> long_list = take_list(many, &arena);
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

// An expression boxed in an arena is read as any other, copied to the heap,
// and its own parts (a long root name, the path's segments) are let go with
// it, though its room stays with the arena.
TEST(ListArena, ExpressionsBoxedThereReadAndCopyAsOnTheHeap) {
  ListArena arena;
  const std::string source = "a_root_name_longer_than_a_short_string.items.count";
  ExprBox boxed(parse_expr(source), &arena);
  const ExprBox heap(parse_expr(source));
  EXPECT_EQ(boxed, heap);
  EXPECT_EQ(boxed->kind, Expr::Kind::Path);
  ExprBox copy = boxed;
  EXPECT_NE(&copy.get(), &boxed.get());
  EXPECT_EQ(copy, heap);
  ExprBox moved = std::move(boxed);
  EXPECT_EQ(moved, heap);
  EXPECT_EQ(boxed.get(), Expr());
  moved = copy;
  EXPECT_EQ(moved, heap);
  copy = ExprBox(parse_expr("b"), &arena);
  EXPECT_EQ(copy->text, "b");
}

TEST(ListArena, ATreeCopiedThereEqualsItsSourceAndOutlivesIt) {
  ListArena arena;
  Node leaf;
  leaf.tag = "text";
  leaf.args = {Arg{Arg::Kind::Binding, "name", parse_expr("name")}};
  leaf.lines = {Text("a line")};
  Node root;
  root.tag = "row";
  root.attrs = {Attr{"gap", Value{Value::Kind::Number, false, {}, 4, {}}, {}}};
  root.actions = {Text("go()")};
  root.children = {leaf, leaf};
  auto source = std::make_unique<Node>(root);
  const Node copy = copy_tree(*source, &arena);
  source.reset();
  ASSERT_EQ(copy.children.size(), 2u);
  EXPECT_EQ(copy.tag, "row");
  EXPECT_EQ(copy.attrs[0].value.number, 4);
  EXPECT_EQ(copy.actions[0], "go()");
  EXPECT_EQ(copy.children[1].args[0].expr->text, "name");
  EXPECT_EQ(copy.children[1].lines[0], "a line");
  // What it copies from the arena's tree is deep and on the heap.
  const Node again = copy;
  EXPECT_NE(again.children.data(), copy.children.data());
  EXPECT_EQ(again.children[0].args[0].expr->text, "name");
}

// A document's trees are let go before the arenas their lists are in, also
// when another document is assigned over it.
TEST(ListArena, AnAssignedDocumentLetsItsTreesGoFirst) {
  for (const bool tree_arena : {false, true}) {
    Document document;
    if (tree_arena) document.tree_lists = std::make_shared<ListArena>();
    std::vector<Arg> args{Arg{Arg::Kind::Binding, "a", parse_expr("a")}};
    std::vector<Node> children(2);
    Node node;
    node.tag = "row";
    node.args = take_list(args, document.tree_lists.get());
    node.children = take_list(children, document.def_lists.get());
    document.nodes.push_back(std::move(node));
    document = Document();
    EXPECT_TRUE(document.nodes.empty());
  }
}

}  // namespace
}  // namespace vell
