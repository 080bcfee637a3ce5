// A quick hash of a short name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

namespace vell {

// Every reference of every line is looked up, and names are short: one of up
// to 16 bytes is hashed from two overlapping words, mixed by multiplication,
// in a few instructions where the byte hash spent dozens. A table hashed so
// must only be looked in, never walked, so that its order does not matter.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const {
    const size_t n = name.size();
    if (n > 16) return std::hash<std::string_view>{}(name);
    const char* p = name.data();
    uint64_t a = 0;
    uint64_t b = 0;
    if (n >= 8) {
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + n - 8, 8);
    } else if (n >= 4) {
      uint32_t x;
      uint32_t y;
      std::memcpy(&x, p, 4);
      std::memcpy(&y, p + n - 4, 4);
      a = x;
      b = y;
    } else if (n > 0) {
      a = static_cast<unsigned char>(p[0]) | static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
          static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
    }
    uint64_t h = (a ^ 0x9E3779B97F4A7C15ULL) * 0xBF58476D1CE4E5B9ULL;
    h ^= (b + n) * 0x94D049BB133111EBULL;
    h ^= h >> 31;
    h *= 0xD6E8FEB86659FD93ULL;
    return static_cast<size_t>(h ^ (h >> 32));
  }
};

}  // namespace vell
