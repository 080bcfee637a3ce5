// Walks of element trees with an explicit stack: trees nest as deep as the
// source is indented, which the call stack must not have to follow. Every
// renderer and pass walks with these, never by recursion.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <new>
#include <vector>

#include "ast/lib.h"

namespace vell {

// Room for a walk's stack in its own frame first, then on the heap, each
// block given back when the stack moves out of it: a stack that grows to an
// element's thousands of children leaves none of its smaller blocks behind.
class FrameFirst final : public std::pmr::memory_resource {
 public:
  FrameFirst(std::byte* frame, size_t size) : frame_(frame), size_(size) {}

 private:
  void* do_allocate(size_t bytes, size_t align) override {
    if (!frame_used_ && bytes <= size_ && align <= alignof(std::max_align_t)) {
      frame_used_ = true;
      return frame_;
    }
    return ::operator new(bytes, std::align_val_t(align));
  }
  void do_deallocate(void* block, size_t bytes, size_t align) override {
    if (block == frame_) {
      frame_used_ = false;
      return;
    }
    // Unsized: not every compiler here has sized deallocation on.
    (void)bytes;
    ::operator delete(block, std::align_val_t(align));
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  std::byte* frame_;
  size_t size_;
  bool frame_used_ = false;
};

// The stack of one walk, with room for the usual depth in the walk's own
// frame: the passes walk every tree of the page, and a heap stack for each
// tree was one allocation in ten of a whole check. A deeper tree takes its
// room from the heap as any vector would.
template <typename T, size_t Inline = 32>
class WalkStack {
 public:
  WalkStack() : resource_(buffer_, sizeof(buffer_)), items_(&resource_) { items_.reserve(Inline); }
  explicit WalkStack(const T& first) : WalkStack() { items_.push_back(first); }
  WalkStack(const WalkStack&) = delete;
  WalkStack& operator=(const WalkStack&) = delete;

  bool empty() const { return items_.empty(); }
  T& back() { return items_.back(); }
  void pop_back() { items_.pop_back(); }
  void push_back(const T& item) { items_.push_back(item); }

 private:
  alignas(T) std::byte buffer_[Inline * sizeof(T)];
  FrameFirst resource_;
  std::pmr::vector<T> items_;
};

// Calls visit(node) for every node of the trees, each before its children.
template <typename Visit>
void walk_preorder(std::span<const Node> nodes, Visit visit) {
  WalkStack<const Node*> stack;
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
void walk_preorder_mut(std::span<Node> nodes, Visit visit) {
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

// Calls enter(node, depth) for every node of the trees in document order
// (roots have depth 0), then its children when enter returned true, then
// exit(node, depth) once the node's children are done: the shape of a
// renderer that opens an element, writes its children and closes it.
template <typename Enter, typename Exit>
void walk_tree(std::span<const Node> nodes, Enter enter, Exit exit) {
  struct Frame {
    const Node* node;
    size_t next_child;
    bool descend;
  };
  std::vector<Frame> stack;
  for (const Node& root : nodes) {
    stack.push_back(Frame{&root, 0, enter(root, size_t{0})});
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.descend && top.next_child < top.node->children.size()) {
        const Node& child = top.node->children[top.next_child++];
        const size_t depth = stack.size();
        const bool descend = enter(child, depth);
        stack.push_back(Frame{&child, 0, descend});
        continue;
      }
      const Node& done = *top.node;
      stack.pop_back();
      exit(done, stack.size());
    }
  }
}

}  // namespace vell
