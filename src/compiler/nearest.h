// The nearest-name search over a long list of candidates, answered from a
// trie instead of a pass over every candidate: a page with many names and
// as many misspelt references would otherwise cost their product.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vell {

struct Nearest {
  size_t index = 0;      // in the candidate list
  uint64_t distance = 0;
};

class NearestIndex {
 public:
  // Over `candidates` in their order, which must outlive the index.
  explicit NearestIndex(const std::vector<std::string>& candidates);

  // The candidate of least character edit distance to `word` below `beat`,
  // the earliest of several: what a pass over the list that keeps the first
  // candidate within reach and replaces it only by a strictly nearer one
  // finds. None when no candidate is nearer than `beat`.
  std::optional<Nearest> nearest(std::string_view word, uint64_t beat) const;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct TrieNode {
    char32_t letter = 0;
    uint32_t first_child = kNone;
    uint32_t last_child = kNone;
    uint32_t next_sibling = kNone;
    uint32_t earliest = kNone;  // the first candidate at or below this node
    uint32_t word = kNone;      // the first candidate that ends here
  };
  std::vector<TrieNode> nodes_;
  size_t longest_ = 0;  // letters of the longest candidate: the trie's depth
};

}  // namespace vell
