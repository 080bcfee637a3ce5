/*
 * Checks the order, depths and child skipping of walk_tree on a small tree, then walks a very deep
 * chain on a 64 KiB stack.
 */
#include "ast/walk.h"
#include "ast/text_testing.h"

#include <gtest/gtest.h>

#include <string>

#include "syntax/small_stack_testing.h"

namespace vell {
namespace {

Node element(std::string tag, std::vector<Node> children = {}) {
  Node n;
  n.tag = kept_text(tag);
  n.children = std::move(children);
  return n;
}

TEST(WalkTree, EntersAndExitsInDocumentOrderAndCanSkipChildren) {
  const std::vector<Node> nodes = {
      element("a", {element("b", {element("c")}), element("raw", {element("hidden")}), element("d")}),
      element("e"),
  };
  std::string trace;
  walk_tree(
      nodes,
      [&](const Node& n, size_t depth) {
        trace += "<" + n.tag + std::to_string(depth);
        // False skips the children but not the exit: raw still closes, and hidden never reaches
        // the trace.
        return n.tag != "raw";
      },
      [&](const Node& n, size_t depth) { trace += ">" + n.tag + std::to_string(depth); });
  EXPECT_EQ(trace, "<a0<b1<c2>c2>b1<raw1>raw1<d1>d1>a0<e0>e0");
}

TEST(WalkTree, DeepTreesTakeNoStackPerLevel) {
  std::vector<Node> nodes = {element("col")};
  Node* cursor = &nodes.back();
  for (int i = 0; i < 200000; ++i) {
    cursor->children.push_back(element("col"));
    // The pointer stays good because only the newest node's list grows after this.
    cursor = &cursor->children.back();
  }
  testing::on_small_stack(64 * 1024, [&] {
    size_t deepest = 0;
    size_t exits = 0;
    walk_tree(
        nodes, [&](const Node&, size_t depth) { deepest = std::max(deepest, depth); return true; },
        [&](const Node&, size_t) { ++exits; });
    // The root has depth 0, so 200000 nested children end at depth 200000 and make 200001 exits.
    EXPECT_EQ(deepest, 200000u);
    EXPECT_EQ(exits, 200001u);
  });
}

}  // namespace
}  // namespace vell
