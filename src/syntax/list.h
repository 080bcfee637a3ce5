// The lists a node or an expression holds: one pointer wide, nothing
// allocated while empty, and exactly as many items as were put in. Most
// nodes have no actions, no lines and few arguments, most expressions are
// a bare name, and a std::vector for each was three words of the record and
// up to twice its items in room.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "syntax/pages.h"

namespace vell {

// Room for the blocks of many lists, taken in order from large chunks: a
// parse builds hundreds of thousands of short lists, and asking malloc for
// each one, then giving each one back, cost more than building them. A list
// built here still destroys its items, but leaves its block to the arena,
// which gives all of them back at once. It must outlive every list built
// in it.
class ListArena {
 public:
  ListArena() = default;
  ListArena(const ListArena&) = delete;
  ListArena& operator=(const ListArena&) = delete;

  // `size` bytes aligned to `align`, at most as operator new aligns them.
  // Blocks are packed to their own alignment, not malloc's sixteen bytes:
  // most lists are one or two items of eight-byte words.
  void* allocate(size_t size, size_t align) {
    const size_t pad = static_cast<size_t>(-reinterpret_cast<uintptr_t>(next_)) & (align - 1);
    if (pad + size > left_) {
      // A block longer than a quarter of the first chunk gets room of its
      // own; the current chunk keeps its room for the next short lists.
      if (size > kChunk / 4) return large_.emplace_back(round_up(size)).data();
      next_chunk();
      return allocate(size, align);
    }
    std::byte* at = next_ + pad;
    next_ = at + size;
    left_ -= pad + size;
    return at;
  }

  // Keeps `room`, a block of a list built in place (List::adopt), for as
  // long as the arena's other blocks. When there is no room to note it,
  // throws with `room` still the caller's.
  void keep(pages::Room&& room) {
    large_.reserve(large_.size() + 1);
    large_.push_back(std::move(room));
  }

  // Makes all the room free again for the lists built after: no list built
  // before may still be alive. The chunks are kept for them.
  void reuse() noexcept {
    large_.clear();
    used_ = 0;
    next_ = nullptr;
    left_ = 0;
  }

 private:
  static constexpr size_t kAlign = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
  static constexpr size_t kChunk = 64 * 1024;

  static size_t round_up(size_t size) { return (size + kAlign - 1) / kAlign * kAlign; }

  // Once the chunks hold the mapped size, the next ones are mapped: the
  // lists of a long page fill a few of them, in huge pages, rather than
  // hundreds of chunks from the heap, which hands them back after every call.
  void next_chunk() {
    if (used_ == chunks_.size()) {
      const size_t size = pages::next_chunk(kChunk, held_);
      chunks_.emplace_back(size);
      held_ += size;
    }
    const pages::Room& chunk = chunks_[used_++];
    next_ = reinterpret_cast<std::byte*>(chunk.data());
    left_ = chunk.size();
  }

  std::vector<pages::Room> chunks_;
  std::vector<pages::Room> large_;
  size_t used_ = 0;  // chunks handed out since the last reuse
  size_t held_ = 0;  // bytes of all the chunks
  std::byte* next_ = nullptr;
  size_t left_ = 0;
};

// Reads as a std::vector does (size, empty, iteration, indexing, front,
// back, data) and converts to a std::span of its items. It is built whole:
// from a range, from a vector whose items it takes, or from a braced list.
// Copies are deep; a move hands the block over, so the items stay where
// they are and views into them stay valid. push_back rebuilds the block one
// item longer: it is for the odd item added to a finished list, never for
// building a long one.
template <typename T>
class List {
 public:
  using value_type = T;
  using size_type = size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  List() noexcept = default;
  template <std::input_iterator It>
    requires std::sized_sentinel_for<It, It>
  List(It first, It last) {
    build(static_cast<size_t>(last - first), [&](T* into) { return std::uninitialized_copy(first, last, into); });
  }
  List(std::initializer_list<T> items) : List(items.begin(), items.end()) {}
  // Takes the items of `items`, which is left empty.
  List(std::vector<T>&& items) : List(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end())) {
    items.clear();
  }
  // The same, with the block taken from `arena` when there is one.
  template <std::input_iterator It>
    requires std::sized_sentinel_for<It, It>
  List(ListArena* arena, It first, It last) {
    build(
        static_cast<size_t>(last - first), [&](T* into) { return std::uninitialized_copy(first, last, into); },
        arena);
  }
  List(ListArena* arena, std::vector<T>&& items)
      : List(arena, std::make_move_iterator(items.begin()), std::make_move_iterator(items.end())) {
    items.clear();
  }
  List(const List& other) : List(other.begin(), other.end()) {}
  // `n` items made by their default constructor, to be filled in place.
  static List with_size(size_t n, ListArena* arena = nullptr) {
    List list;
    list.build(
        n,
        [&](T* into) {
          std::uninitialized_value_construct_n(into, n);
          return into + n;
        },
        arena);
    return list;
  }
  // A block for up to `n` items laid out as a list's: `block_bytes(n)`
  // bytes, the items from `items_in(block)`. The `n` items built there
  // become a list with `adopt`, which leaves the block to an arena that
  // keeps it (ListArena::keep).
  static constexpr size_t block_bytes(size_t n) noexcept { return items_offset() + n * sizeof(T); }
  static T* items_in(void* block) noexcept { return reinterpret_cast<T*>(static_cast<std::byte*>(block) + items_offset()); }
  static List adopt(T* items, size_t n) noexcept {
    List list;
    if (n == 0) {
      std::destroy(items, items + n);
      return list;
    }
    ::new (static_cast<void*>(header(items))) Header{n, true};
    list.items_ = items;
    return list;
  }
  List(List&& other) noexcept : items_(std::exchange(other.items_, nullptr)) {}
  List& operator=(const List& other) {
    if (this != &other) *this = List(other);
    return *this;
  }
  List& operator=(List&& other) noexcept {
    if (this != &other) {
      release();
      items_ = std::exchange(other.items_, nullptr);
    }
    return *this;
  }
  List& operator=(std::initializer_list<T> items) { return *this = List(items); }
  // Replaces the items with those of `items`, which is left empty, built
  // in `arena` when there is one. A block of the arena that holds as many
  // items or more is used again: an arena cannot take a block back, and
  // rebuilding a list as long as before (a call replaced by its body) would
  // leave the old one unused for the arena's life.
  void assign(ListArena* arena, std::vector<T>&& items) {
    if (items_ != nullptr && arena != nullptr && header(items_)->in_arena && items.size() <= size() &&
        !items.empty()) {
      std::destroy(items_, items_ + size());
      // Moving a record of the tree does not throw, so no item is lost.
      std::uninitialized_move(items.begin(), items.end(), items_);
      header(items_)->size = items.size();
      items.clear();
      return;
    }
    *this = List(arena, std::move(items));
  }
  ~List() { release(); }

  size_t size() const noexcept { return items_ ? header(items_)->size : 0; }
  bool empty() const noexcept { return items_ == nullptr; }

  T* data() noexcept { return items_; }
  const T* data() const noexcept { return items_; }
  T* begin() noexcept { return items_; }
  T* end() noexcept { return items_ + size(); }
  const T* begin() const noexcept { return items_; }
  const T* end() const noexcept { return items_ + size(); }
  const T* cbegin() const noexcept { return begin(); }
  const T* cend() const noexcept { return end(); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  T& operator[](size_t i) noexcept { return items_[i]; }
  const T& operator[](size_t i) const noexcept { return items_[i]; }
  T& front() noexcept { return items_[0]; }
  const T& front() const noexcept { return items_[0]; }
  T& back() noexcept { return items_[size() - 1]; }
  const T& back() const noexcept { return items_[size() - 1]; }

  void clear() noexcept { release(); }

  void push_back(T item) {
    const size_t n = size();
    List longer;
    longer.build(n + 1, [&](T* into) {
      T* out = std::uninitialized_copy(std::make_move_iterator(begin()), std::make_move_iterator(end()), into);
      try {
        ::new (static_cast<void*>(out)) T(std::move(item));
      } catch (...) {
        std::destroy(into, out);
        throw;
      }
      return out + 1;
    });
    *this = std::move(longer);
  }

  // Compares item by item, with another list or any sized range of items
  // that compare with these (a vector of strings for a list of texts).
  template <typename Range>
    requires requires(const Range& range) {
      std::size(range);
      std::begin(range);
    }
  bool operator==(const Range& other) const {
    return size() == static_cast<size_t>(std::size(other)) && std::equal(begin(), end(), std::begin(other));
  }

 private:
  // The count sits just before the first item, so that reading an item
  // needs no offset; beside it, whether the block is an arena's.
  struct Header {
    size_t size : 63;
    size_t in_arena : 1;
  };
  // A function, not a constant, so that a list may be a member of its own
  // item type (a node's children): T is complete only once it is called.
  static constexpr size_t items_offset() noexcept {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    return (sizeof(Header) + alignof(T) - 1) / alignof(T) * alignof(T);
  }

  static constexpr size_t block_align() noexcept { return std::max(alignof(Header), alignof(T)); }

  static Header* header(T* items) noexcept {
    return reinterpret_cast<Header*>(reinterpret_cast<std::byte*>(items) - items_offset());
  }
  static const Header* header(const T* items) noexcept {
    return reinterpret_cast<const Header*>(reinterpret_cast<const std::byte*>(items) - items_offset());
  }

  // Allocates room for exactly `n` items, from `arena` when given, and
  // lets `fill` construct them in order; an empty list allocates nothing.
  template <typename Fill>
  void build(size_t n, Fill fill, ListArena* arena = nullptr) {
    release();
    if (n == 0) return;
    const size_t bytes = items_offset() + n * sizeof(T);
    std::byte* block = static_cast<std::byte*>(arena != nullptr ? arena->allocate(bytes, block_align())
                                                                : ::operator new(bytes));
    T* items = reinterpret_cast<T*>(block + items_offset());
    try {
      fill(items);
    } catch (...) {
      if (arena == nullptr) ::operator delete(block);
      throw;
    }
    ::new (static_cast<void*>(block)) Header{n, arena != nullptr};
    items_ = items;
  }

  void release() noexcept {
    if (!items_) return;
    T* items = std::exchange(items_, nullptr);
    Header* block = header(items);
    std::destroy(items, items + block->size);
    if (!block->in_arena) ::operator delete(reinterpret_cast<std::byte*>(block));
  }

  T* items_ = nullptr;
};

// A list of the items of `scratch`, moved out of it; the vector is left
// empty with its room kept, for the next list built in it.
template <typename T>
List<T> take_list(std::vector<T>& scratch) {
  return List<T>(std::move(scratch));
}
// The same in a block of `arena`, when there is one.
template <typename T>
List<T> take_list(std::vector<T>& scratch, ListArena* arena) {
  return List<T>(arena, std::move(scratch));
}

}  // namespace vell
