#include "syntax/pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vell::pages {

char* map(size_t size, bool reserve) {
  const size_t length = rounded(size);
#if defined(__linux__)
  // One huge page more than asked for, so that a boundary lies near the
  // start; the ends beyond the aligned room are given back at once.
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (reserve ? 0 : MAP_NORESERVE);
  void* mapping = mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  char* const start = static_cast<char*>(mapping);
  char* const aligned = reinterpret_cast<char*>(
      (reinterpret_cast<uintptr_t>(start) + huge_page - 1) / huge_page * huge_page);
  if (aligned > start) munmap(start, static_cast<size_t>(aligned - start));
  if (char* const end = start + length + huge_page; end > aligned + length) {
    munmap(aligned + length, static_cast<size_t>(end - (aligned + length)));
  }
  madvise(aligned, length, MADV_HUGEPAGE);
  return aligned;
#else
  (void)reserve;
  return static_cast<char*>(::operator new(length));
#endif
}

void unmap(char* at, size_t size) {
#if defined(__linux__)
  if (size > 0) munmap(at, size);
#else
  (void)size;
  ::operator delete(at);
#endif
}

char* take(size_t size) {
  if (mapped(size)) return map(size);
  return static_cast<char*>(::operator new(size));
}

void give(char* at, size_t size) noexcept {
  if (mapped(size)) {
    unmap(at, rounded(size));
    return;
  }
  ::operator delete(at);
}

}  // namespace vell::pages
