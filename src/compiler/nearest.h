// The nearest-name search over a long list of candidates, answered from a
// trie instead of a pass over every candidate: a page with many names and
// as many misspelt references would otherwise cost their product.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vell {

struct Nearest {
  size_t index = 0;      // in the candidate list
  uint64_t distance = 0;
};

class NearestIndex {
 public:
  // The farthest a search reaches: `beat` is at most this plus one.
  static constexpr uint64_t kReach = 2;

  // How the long chains of a lone candidate and the word are hashed to
  // compare long stretches of them at once: each letter before another
  // weighs `base` times as much, modulo a prime. An answer is exact whatever
  // the hashing, even where every letter hashes `alike` and so every two
  // stretches of a length collide: a test may choose one; otherwise the
  // base is chosen at random once, so that no page can aim at it.
  struct Hashing {
    uint64_t base = 0;
    bool alike = false;
  };

  // Over `candidates` in their order.
  explicit NearestIndex(const std::vector<std::string>& candidates);
  NearestIndex(const std::vector<std::string>& candidates, Hashing hashing);
  // The same over names borrowed from elsewhere, which need no copy.
  explicit NearestIndex(std::span<const std::string_view> candidates);
  NearestIndex(std::span<const std::string_view> candidates, Hashing hashing);

  // The candidate of least character edit distance to `word` below `beat`
  // (at most kReach + 1; a larger one is taken as that), the earliest of
  // several: what a pass over the list that keeps the first candidate within
  // reach and replaces it only by a strictly nearer one finds. None when no
  // candidate is nearer than `beat`. `steps`, when given, gets the number of
  // trie nodes the search stepped into, stretches of letters it compared
  // and letters it hashed: its work.
  std::optional<Nearest> nearest(std::string_view word, uint64_t beat,
                                 size_t* steps = nullptr) const;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Frame {
    uint32_t node;
    uint32_t depth;
    unsigned state;
  };
  // The hashes of the word's first 0 .. m letters, made when a search first
  // compares a long stretch.
  struct WordHashes {
    std::vector<uint64_t> prefix;
    bool ready = false;
  };
  // The word as a search reads it: its `m` letters with filler around them,
  // for a short word, per ASCII letter, the places it stands at, and, when
  // long stretches are compared by their hashes, those of the word.
  struct Word {
    const char32_t* letters = nullptr;
    size_t m = 0;
    const uint64_t* places = nullptr;
    WordHashes* hashes = nullptr;
  };
  // The finish that set the best so far by trusting equal hashes, which a
  // collision may have made nearer than it is.
  struct Doubt {
    uint32_t node = kNone;
    uint32_t depth = 0;
    unsigned state = 0;
    uint64_t most = 0;
  };
  // The walk's frames, on the stack while there are few: a search is asked
  // once per misspelt reference, and most need a few dozen.
  class Stack {
   public:
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    Frame pop() { return at(--size_); }
    void push(const Frame& frame) {
      if (size_ < kLocal) {
        local_[size_++] = frame;
        return;
      }
      if (spilled_.size() < size_ + 1 - kLocal) spilled_.resize(size_ + 1 - kLocal);
      spilled_[size_++ - kLocal] = frame;
    }

   private:
    static constexpr size_t kLocal = 256;
    Frame& at(size_t i) { return i < kLocal ? local_[i] : spilled_[i - kLocal]; }
    Frame local_[kLocal];
    std::vector<Frame> spilled_;
    size_t size_ = 0;
  };
  // The trie of `candidates`, strings or views of them.
  template <typename Candidates>
  void build(const Candidates& candidates);
  // The earliest candidate equal to the word, if any.
  std::optional<Nearest> exact(const Word& word, size_t& work) const;
  // The nearest below `beat`, asked once no candidate is known to be nearer
  // than `beat` - 1 (the walks go nearest first, each after the one below
  // found nothing); adds the nodes it steps into to `work`. Sets `mistaken`
  // when equal hashes misled it, and then its answer is void.
  std::optional<Nearest> walk(const Word& word, uint64_t beat, Stack& stack, size_t& work,
                              bool& mistaken) const;
  // The distance, if below `most` + 1, of the word to the lone candidate
  // below `node`, whose band at `depth` is `state`; adds its work to `work`.
  // When it gives one, records in `doubt` whether it took equal hashes for
  // equal letters: the distance is then at most the true one.
  uint64_t finish(const Word& word, uint32_t node, size_t depth, unsigned state, uint64_t most,
                  size_t& work, Doubt& doubt) const;
  // The letters of `tails_` from `at` and of the word from its letter `j`
  // share from their start, at most `most`; never fewer than they do.
  size_t extend(const Word& word, size_t at, size_t j, size_t most, size_t& work, bool& trusted) const;
  // Whether those `most` letters are all the same; sets `trusted` when it
  // took equal hashes for that.
  bool same_to_end(const Word& word, size_t at, size_t j, size_t most, size_t& work, bool& trusted) const;
  // The stretches of `tails_` from `at` and of the word from letter `j`, to
  // be compared by their hashes.
  struct Stretches {
    const uint64_t* tail;
    const uint64_t* word;
    const uint64_t* powers;
    uint64_t before;  // the difference of the hashes up to their starts
    // Whether their first `length` letters hash alike; adds one to `work`.
    bool equal(size_t length, size_t& work) const;
  };
  Stretches compared(const Word& word, size_t at, size_t j, size_t& work) const;
  const uint64_t* word_hashes(const Word& word, size_t& work) const;

  // Children of a node stand side by side, from `first_child`, in the order
  // of their earliest candidate.
  struct TrieNode {
    char32_t letter = 0;
    uint32_t first_child = 0;
    uint32_t child_count = 0;
    uint32_t earliest = kNone;  // the first candidate at or below this node
    uint32_t word = kNone;      // the first candidate that ends here
    // Where the node heads a long chain of lone children down to a single
    // candidate, that chain's letters in `tails_`, after their count.
    uint32_t tail = kNone;
  };
  std::vector<TrieNode> nodes_;
  std::vector<char32_t> tails_;
  Hashing hashing_;
  std::vector<uint64_t> tail_hashes_;  // of the first 0 .. size letters of `tails_`
  std::vector<uint64_t> powers_;       // of the base, 0 .. longest_
  size_t longest_ = 0;   // letters of the longest candidate
  size_t shortest_ = 0;  // and of the shortest
};

}  // namespace vell
