// Room taken from the system in whole huge pages.
//
// A long page's lists (its tokens, lines and mutations) are megabytes each;
// the heap hands blocks that large back to the system when they are freed,
// so every call faulted each of their small pages in again, and on a
// virtual machine a fault costs many times what filling the page does. In
// huge pages a list faults once per two megabytes.
#pragma once

#include <cstddef>
#include <limits>
#include <new>

namespace vell::pages {

// Huge pages are this size and alignment.
inline constexpr size_t huge_page = size_t{2} << 20;

// `size` bytes rounded up to whole huge pages.
constexpr size_t rounded(size_t size) { return (size + huge_page - 1) / huge_page * huge_page; }

// A private anonymous mapping of `rounded(size)` bytes starting on a huge
// page, with huge pages asked for (a hint: where refused, pages stay small).
// `reserve` counts the room against the system's commit limit, as the heap
// does; without it, room that may stay mostly untouched is left out.
// Throws std::bad_alloc when the system has no room.
char* map(size_t size, bool reserve = true);
// Gives back `[at, at + size)`, whole small pages of a mapping from map.
void unmap(char* at, size_t size);

// Lists at least this large are mapped; smaller ones stay in the heap,
// which reuses their room from call to call.
inline constexpr size_t mapped_list_bytes = size_t{4} << 20;

// Whether a list of `bytes` is mapped. Never under a sanitizer, which must
// see every block to check its uses, nor where there is no mapping to ask.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELL_PAGES_IN_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || !defined(__linux__)
#define VELL_PAGES_IN_HEAP 1
#endif
constexpr bool mapped(size_t bytes) {
#if defined(VELL_PAGES_IN_HEAP)
  (void)bytes;
  return false;
#else
  return bytes >= mapped_list_bytes;
#endif
}

// `size` bytes: mapped when `mapped(size)`, else from the heap, aligned as
// operator new aligns. Given back with `give` and the same size.
char* take(size_t size);
void give(char* at, size_t size) noexcept;

// The size of an arena's next chunk: `base` bytes while the chunks before it,
// `held` bytes in all, are fewer than the mapped size, and the mapped size
// after. A short page's chunks come from the heap, which reuses their room
// from call to call; a long page's texts and lists fill few chunks past
// those, each taken as whole huge pages. Sizes in between would be neither:
// the heap maps such blocks afresh for every call.
constexpr size_t next_chunk(size_t base, size_t held) {
  return held < mapped_list_bytes ? base : mapped_list_bytes;
}

// Room from `take`, given back when it goes: an arena's chunk.
class Room {
 public:
  Room() = default;
  explicit Room(size_t size) : at_(take(size)), size_(size) {}
  Room(Room&& other) noexcept : at_(other.at_), size_(other.size_) { other.at_ = nullptr; }
  Room& operator=(Room&& other) noexcept {
    if (this != &other) {
      free();
      at_ = other.at_;
      size_ = other.size_;
      other.at_ = nullptr;
    }
    return *this;
  }
  ~Room() { free(); }

  char* data() const { return at_; }
  size_t size() const { return size_; }

 private:
  void free() noexcept {
    if (at_ != nullptr) give(at_, size_);
    at_ = nullptr;
  }

  char* at_ = nullptr;
  size_t size_ = 0;
};

// An allocator for the long lists: which room a block came from follows
// from its size alone, so that every allocator of a type is the same one.
template <typename T>
struct Allocator {
  using value_type = T;
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

  Allocator() = default;
  template <typename U>
  constexpr Allocator(const Allocator<U>&) noexcept {}

  T* allocate(size_t count) {
    if (count > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return reinterpret_cast<T*>(take(count * sizeof(T)));
  }

  void deallocate(T* at, size_t count) noexcept { give(reinterpret_cast<char*>(at), count * sizeof(T)); }

  template <typename U>
  friend constexpr bool operator==(const Allocator&, const Allocator<U>&) noexcept {
    return true;
  }
};

}  // namespace vell::pages
