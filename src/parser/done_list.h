// The element walk's finished nodes, waiting for their parent to close, in
// one block laid out as a list of nodes is: an element of a hundred
// thousand children takes them in place, where copying them into a list of
// their own held both at once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

#include "ast/lib.h"
#include "syntax/list.h"
#include "syntax/pages.h"

namespace vell {

class DoneList {
 public:
  DoneList() = default;
  DoneList(const DoneList&) = delete;
  DoneList& operator=(const DoneList&) = delete;
  ~DoneList() { erase_from(0); }

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  Node* begin() { return items_; }
  Node* end() { return items_ + size_; }
  Node& back() { return items_[size_ - 1]; }

  Node& emplace_back() {
    if (size_ == capacity_) grow(size_ + 1);
    Node* node = ::new (static_cast<void*>(items_ + size_)) Node();
    ++size_;
    return *node;
  }
  void push_back(Node&& node) {
    if (size_ == capacity_) grow(size_ + 1);
    ::new (static_cast<void*>(items_ + size_)) Node(std::move(node));
    ++size_;
  }
  void pop_back() { items_[--size_].~Node(); }
  // Drops the nodes from `first` on.
  void erase_from(size_t first) {
    std::destroy(items_ + first, items_ + size_);
    size_ = first;
  }
  void reserve(size_t n) {
    if (n > capacity_) grow(n);
  }

  // The nodes from `first` on as a list in `arena`, which they leave. When
  // they are all the nodes, many and filling most of the block, the block
  // itself becomes the list's, kept by the arena, and the next nodes get a
  // block of their own.
  List<Node> take_from(size_t first, ListArena* arena) {
    const size_t count = size_ - first;
    if (first == 0 && arena != nullptr && count * sizeof(Node) >= kHandedOver && 2 * count >= capacity_) {
      // The arena first: should it throw, the nodes are still here.
      arena->keep(std::move(room_));
      List<Node> list = List<Node>::adopt(items_, size_);
      items_ = nullptr;
      size_ = capacity_ = 0;
      return list;
    }
    List<Node> list(arena, std::make_move_iterator(items_ + first), std::make_move_iterator(end()));
    erase_from(first);
    return list;
  }

  // Gives back the block of an empty list past `room` bytes.
  void drop_room(size_t room) {
    if (size_ == 0 && capacity_ * sizeof(Node) > room) {
      room_ = pages::Room();
      items_ = nullptr;
      capacity_ = 0;
    }
  }

 private:
  // The fewest bytes of children handed over with their block: a shorter
  // list is copied into the arena's chunks, and the block kept for the next.
  static constexpr size_t kHandedOver = 256 * 1024;

  void grow(size_t at_least) {
    const size_t capacity = std::max({at_least, 2 * capacity_, size_t{64}});
    pages::Room room(List<Node>::block_bytes(capacity));
    Node* items = List<Node>::items_in(room.data());
    // Moving a record of the tree does not throw.
    std::uninitialized_move(items_, items_ + size_, items);
    std::destroy(items_, items_ + size_);
    room_ = std::move(room);
    items_ = items;
    capacity_ = capacity;
  }

  pages::Room room_;
  Node* items_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace vell
