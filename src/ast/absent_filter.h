// A filter in front of a large set or flat table of names. Such a table misses the
// cache on every look, and a page that misspells its names looks for many
// that are not there: two bits per name in one word of a table a sixteenth
// the table's slots answer most of those from the cache. Below a table of
// `kFrom` slots the table stays in cache itself, and the filter is empty
// and never asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vell {

class AbsentFilter {
 public:
  static constexpr size_t kFrom = size_t{1} << 17;

  // Empties the filter and sizes it for a table of `slots` slots.
  void reset(size_t slots) { reset_words(slots >= kFrom ? slots / 16 : 0); }
  // Empties the filter and gives it `words` words, a power of two (none
  // makes it inactive).
  void reset_words(size_t words) { words_.assign(words, 0); }
  bool active() const { return !words_.empty(); }
  void add(uint64_t hash) {
    if (active()) words_[word(hash)] |= bits(hash);
  }
  // False only for a name never added; true for an inactive filter.
  bool may_hold(uint64_t hash) const {
    if (!active()) return true;
    const uint64_t want = bits(hash);
    return (words_[word(hash)] & want) == want;
  }

 private:
  // The tables probe from the hash's low bits: the filter reads the high
  // bits of the hash mixed once more, which a narrow hash fills too.
  static uint64_t mixed(uint64_t hash) { return hash * 0x9E3779B97F4A7C15ULL; }
  size_t word(uint64_t hash) const { return static_cast<size_t>(mixed(hash) >> 32) & (words_.size() - 1); }
  static uint64_t bits(uint64_t hash) {
    const uint64_t m = mixed(hash);
    return (uint64_t{1} << ((m >> 52) & 63)) | (uint64_t{1} << (m >> 58));
  }
  std::vector<uint64_t> words_;  // a power of two, or none
};

}  // namespace vell
