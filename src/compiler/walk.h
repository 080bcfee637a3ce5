// Pre-order walks of element trees with an explicit stack: trees nest as deep
// as the source is indented, which the call stack must not have to follow.
#pragma once

#include <vector>

#include "ast/lib.h"

namespace vell {

// Calls visit(node) for every node of the trees, each before its children.
template <typename Visit>
void walk_preorder(const std::vector<Node>& nodes, Visit visit) {
  std::vector<const Node*> stack;
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const Node* node = stack.back();
    stack.pop_back();
    visit(*node);
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
      stack.push_back(&*it);
    }
  }
}

// The same over trees that visit(node) may change, children included.
template <typename Visit>
void walk_preorder_mut(std::vector<Node>& nodes, Visit visit) {
  std::vector<Node*> stack;
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    Node* node = stack.back();
    stack.pop_back();
    visit(*node);
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
      stack.push_back(&*it);
    }
  }
}

}  // namespace vell
