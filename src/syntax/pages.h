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
    const size_t bytes = count * sizeof(T);
    if (mapped(bytes)) return reinterpret_cast<T*>(map(bytes));
    return static_cast<T*>(::operator new(bytes));
  }

  void deallocate(T* at, size_t count) noexcept {
    const size_t bytes = count * sizeof(T);
    if (mapped(bytes)) {
      unmap(reinterpret_cast<char*>(at), rounded(bytes));
      return;
    }
    ::operator delete(at);
  }

  template <typename U>
  friend constexpr bool operator==(const Allocator&, const Allocator<U>&) noexcept {
    return true;
  }
};

}  // namespace vell::pages
