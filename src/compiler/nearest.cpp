#include "compiler/nearest.h"

#include <algorithm>

#include "syntax/unicode.h"

namespace vell {

NearestIndex::NearestIndex(const std::vector<std::string>& candidates) {
  nodes_.emplace_back();
  // (parent, letter) to child, so that building stays linear however many
  // children a node has.
  std::unordered_map<uint64_t, uint32_t> children;
  for (size_t c = 0; c < candidates.size(); ++c) {
    const std::string& text = candidates[c];
    uint32_t at = 0;
    size_t letters = 0;
    if (nodes_[0].earliest == kNone) nodes_[0].earliest = static_cast<uint32_t>(c);
    for (size_t i = 0; i < text.size();) {
      const unicode::Decoded d = unicode::decode(text, i);
      i += d.len;
      ++letters;
      const uint64_t key = (static_cast<uint64_t>(at) << 21) ^ d.cp;
      auto [found, fresh] = children.try_emplace(key, static_cast<uint32_t>(nodes_.size()));
      if (fresh) {
        TrieNode node;
        node.letter = d.cp;
        node.earliest = static_cast<uint32_t>(c);
        // Children stay in the order they were made: by their earliest candidate.
        if (nodes_[at].last_child == kNone) {
          nodes_[at].first_child = found->second;
        } else {
          nodes_[nodes_[at].last_child].next_sibling = found->second;
        }
        nodes_[at].last_child = found->second;
        nodes_.push_back(node);
      }
      at = found->second;
    }
    if (nodes_[at].word == kNone) nodes_[at].word = static_cast<uint32_t>(c);
    longest_ = std::max(longest_, letters);
  }
}

// A depth-first walk of the trie with one row of the edit-distance table per
// level: cell j is the distance from the trie's prefix to the word's first j
// letters. Only the cells within `beat` of the diagonal can lead to a
// candidate nearer than `beat`, so a row is that band alone, and a subtree
// is passed over once its band holds nothing nearer than the best found so
// far, or only as near and every candidate in it comes later.
std::optional<Nearest> NearestIndex::nearest(std::string_view text, uint64_t beat) const {
  if (beat == 0) return std::nullopt;
  std::vector<char32_t> word;
  for (size_t i = 0; i < text.size();) {
    const unicode::Decoded d = unicode::decode(text, i);
    word.push_back(d.cp);
    i += d.len;
  }
  const size_t m = word.size();
  const uint64_t reach = beat - 1;  // the farthest a result may be
  const size_t width = 2 * reach + 1;
  const uint64_t far = beat;
  // Row of depth d: cell k stands for j = d - reach + k.
  // No walk goes deeper than the trie, however long the word.
  std::vector<uint64_t> rows((std::min(m + reach, longest_) + 2) * width, far);
  auto row = [&](size_t depth) { return rows.begin() + static_cast<std::ptrdiff_t>(depth * width); };
  auto cell_j = [&](size_t depth, size_t k) -> int64_t {
    return static_cast<int64_t>(depth) - static_cast<int64_t>(reach) + static_cast<int64_t>(k);
  };
  for (size_t k = 0; k < width; ++k) {
    const int64_t j = cell_j(0, k);
    if (j >= 0 && static_cast<uint64_t>(j) <= reach && static_cast<size_t>(j) <= m) row(0)[k] = static_cast<uint64_t>(j);
  }
  uint64_t best = far;
  uint32_t pick = kNone;
  auto consider = [&](uint32_t node, size_t depth) {
    const TrieNode& n = nodes_[node];
    if (n.word == kNone) return;
    if (depth > m + reach || depth + reach < m) return;
    const uint64_t distance = row(depth)[m + reach - depth];
    if (distance < best || (distance == best && distance < far && n.word < pick)) {
      best = distance;
      pick = n.word;
    }
  };
  consider(0, 0);
  struct Frame {
    uint32_t node;
    size_t depth;
  };
  std::vector<Frame> stack;
  for (uint32_t child = nodes_[0].first_child; child != kNone; child = nodes_[child].next_sibling) {
    stack.push_back({child, 1});
  }
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    const Frame frame = stack.back();
    stack.pop_back();
    const TrieNode& node = nodes_[frame.node];
    const size_t d = frame.depth;
    if (d > m + reach || d > longest_) continue;
    if (node.earliest >= pick && best == 0) continue;
    auto above = row(d - 1);
    auto here = row(d);
    // Only the cells with 0 <= j <= m are in the table; the rest stay far.
    const size_t k_lo = d >= reach ? 0 : static_cast<size_t>(reach) - d;
    const size_t k_hi = std::min<size_t>(width - 1, m + static_cast<size_t>(reach) - d);
    uint64_t least = far;
    for (size_t k = 0; k < k_lo; ++k) here[k] = far;
    for (size_t k = k_lo; k <= k_hi; ++k) {
      const size_t j = d - static_cast<size_t>(reach) + k;
      uint64_t value = d;  // j == 0: d deletions
      if (j != 0) {
        // The cell above is (d - 1, j), which sits one place right in its row.
        value = above[k] + (word[j - 1] == node.letter ? 0 : 1);
        if (k + 1 < width) value = std::min(value, above[k + 1] + 1);
        if (k > k_lo) value = std::min(value, here[k - 1] + 1);
      }
      value = std::min(value, far);
      here[k] = value;
      least = std::min(least, value);
    }
    for (size_t k = k_hi + 1; k < width; ++k) here[k] = far;
    // Nothing below can come nearer than `least`.
    if (least > best || least >= far) continue;
    if (least == best && node.earliest > pick) continue;
    consider(frame.node, d);
    const size_t mark = stack.size();
    for (uint32_t child = node.first_child; child != kNone; child = nodes_[child].next_sibling) {
      stack.push_back({child, d + 1});
    }
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  }
  if (pick == kNone) return std::nullopt;
  return Nearest{pick, best};
}

}  // namespace vell
