#include "parser/done_list.h"

#include <gtest/gtest.h>

#include <string>

namespace vell {
namespace {

// The children of a long element become its list where they stand, the
// block handed to the arena; a short run, or the later children of a
// parent whose siblings wait before them, is copied out and the block kept.
TEST(DoneList, ALongRunBecomesTheListInPlace) {
  ListArena arena;
  DoneList done;
  done.reserve(10000);
  for (size_t i = 0; i < 10000; ++i) done.emplace_back().tag = i % 2 ? Text("p") : Text("btn");
  const Node* const first = done.begin();
  const List<Node> children = done.take_from(0, &arena);
  ASSERT_EQ(children.size(), 10000u);
  EXPECT_EQ(children.data(), first);
  EXPECT_EQ(std::string_view(children[9999].tag), "p");
  EXPECT_EQ(done.size(), 0u);
  EXPECT_EQ(done.capacity(), 0u);

  // Once handed over, the next nodes start a block of their own.
  for (size_t i = 0; i < 3; ++i) done.emplace_back().tag = Text("col");
  const Node* const kept = done.begin();
  const List<Node> later = done.take_from(1, &arena);
  ASSERT_EQ(later.size(), 2u);
  EXPECT_NE(later.data(), kept + 1);
  EXPECT_EQ(done.size(), 1u);
  EXPECT_EQ(done.begin(), kept);
  const List<Node> few = done.take_from(0, &arena);
  EXPECT_EQ(few.size(), 1u);
  EXPECT_NE(few.data(), kept);
  EXPECT_GT(done.capacity(), 0u);
}

}  // namespace
}  // namespace vell
