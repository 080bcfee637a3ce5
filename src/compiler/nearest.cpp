#include "compiler/nearest.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <random>
#include <unordered_map>

#include "syntax/unicode.h"

namespace vell {

namespace {

// A search reaches two edits, so of a row of the edit-distance table only
// the five cells nearest the diagonal matter: depth d of the trie against
// the word's first d-2 .. d+2 letters. Each cell holds 0, 1, 2 or 3, where
// 3 stands for "too far", two bits each, so a row is a 10-bit number and
// the step to the next row, given which of the five letters match the
// trie's letter, is one look-up.
constexpr unsigned kCells = 5;
constexpr unsigned kFar = 3;
constexpr unsigned kStates = 1u << (2 * kCells);
constexpr unsigned kMasks = 1u << kCells;

constexpr unsigned cell(unsigned state, unsigned k) { return (state >> (2 * k)) & 3u; }

struct BandTable {
  std::array<uint16_t, kStates * kMasks> next{};
  std::array<uint8_t, kStates> least{};
  // least_from[f][state] is the band's least cell, or f where that is less.
  std::array<std::array<uint8_t, kStates>, NearestIndex::kReach + 1> least_from{};
};

std::unique_ptr<const BandTable> make_band_table() {
  auto table = std::make_unique<BandTable>();
  for (unsigned state = 0; state < kStates; ++state) {
    unsigned least = kFar;
    for (unsigned k = 0; k < kCells; ++k) least = std::min(least, cell(state, k));
    table->least[state] = static_cast<uint8_t>(least);
    for (unsigned f = 0; f <= NearestIndex::kReach; ++f) {
      table->least_from[f][state] = static_cast<uint8_t>(std::max(least, f));
    }
    for (unsigned mask = 0; mask < kMasks; ++mask) {
      // Cell k of the new row stands where cell k + 1 of the row above
      // does; cell k above is its diagonal.
      unsigned row = 0;
      unsigned left = kFar;
      for (unsigned k = 0; k < kCells; ++k) {
        const unsigned diagonal = cell(state, k) + (((mask >> k) & 1u) ? 0u : 1u);
        const unsigned up = (k + 1 < kCells ? cell(state, k + 1) : kFar) + 1;
        const unsigned here = std::min({diagonal, up, left + 1, kFar});
        row |= here << (2 * k);
        left = here;
      }
      table->next[state * kMasks + mask] = static_cast<uint16_t>(row);
    }
  }
  return table;
}

// Built once, on the first search, and never changed.
const BandTable& band_table() {
  static const std::unique_ptr<const BandTable> table = make_band_table();
  return *table;
}

// The cells past the end of the word (those of k > m + 2 - d) are not in the
// table: they are too far.
unsigned past_the_word(unsigned state, size_t letters, size_t depth) {
  if (depth + kCells <= letters + 3) return state;
  if (depth > letters + 2) return kStates - 1;
  const size_t kept = letters + 3 - depth;  // cells 0 .. kept - 1 are in the table
  return state | ((kStates - 1) & ~((1u << (2 * kept)) - 1));
}

// A chain of lone children at least this long is finished by comparing
// stretches of letters; a shorter one costs less stepped node by node.
constexpr uint32_t kLongTail = 16;

// The letters `a` and `b` share from their start, at most `most`; adds to
// `work` one per stretch of letters compared.
size_t common(const char32_t* a, const char32_t* b, size_t most, size_t& work) {
  constexpr size_t kStretch = 8;
  size_t same = 0;
  while (same + kStretch <= most && std::memcmp(a + same, b + same, kStretch * sizeof(char32_t)) == 0) {
    same += kStretch;
    ++work;
  }
  ++work;
  while (same < most && a[same] == b[same]) ++same;
  return same;
}

// Hashes are taken modulo this prime, where a product fits in 128 bits and
// folds back with a shift and an add.
constexpr uint64_t kPrime = (uint64_t{1} << 61) - 1;

uint64_t times(uint64_t a, uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  const uint64_t folded = (static_cast<uint64_t>(product) & kPrime) + static_cast<uint64_t>(product >> 61);
  return folded >= kPrime ? folded - kPrime : folded;
}

uint64_t plus(uint64_t a, uint64_t b) {
  const uint64_t sum = a + b;
  return sum >= kPrime ? sum - kPrime : sum;
}

uint64_t minus(uint64_t a, uint64_t b) { return a >= b ? a - b : a + kPrime - b; }

// The hashes of the first 0 .. count letters from `letters`.
void prefix_hashes(const char32_t* letters, size_t count, NearestIndex::Hashing hashing, uint64_t* out) {
  const uint64_t value = hashing.alike ? 0 : ~uint64_t{0};
  out[0] = 0;
  for (size_t i = 0; i < count; ++i) {
    out[i + 1] = plus(times(out[i], hashing.base), (uint64_t{letters[i]} + 1) & value);
  }
}

// Chosen once, from the system's randomness: a base a page could know in
// advance would let it make stretches that collide on purpose. Without that
// randomness a fixed base still gives exact answers; collisions would only
// cost the search its comparing by letters.
NearestIndex::Hashing random_hashing() {
  static const NearestIndex::Hashing hashing = [] {
    uint64_t bits = 0x9E3779B97F4A7C15u;
    try {
      std::random_device device;
      bits = uint64_t{device()} << 32 | device();
    } catch (const std::exception&) {
    }
    return NearestIndex::Hashing{2 + bits % (kPrime - 3), false};
  }();
  return hashing;
}

}  // namespace

NearestIndex::NearestIndex(const std::vector<std::string>& candidates)
    : NearestIndex(candidates, random_hashing()) {}

NearestIndex::NearestIndex(const std::vector<std::string>& candidates, Hashing hashing)
    : hashing_{hashing.base % kPrime, hashing.alike} {
  build(candidates);
}

NearestIndex::NearestIndex(std::span<const std::string_view> candidates)
    : NearestIndex(candidates, random_hashing()) {}

NearestIndex::NearestIndex(std::span<const std::string_view> candidates, Hashing hashing)
    : hashing_{hashing.base % kPrime, hashing.alike} {
  build(candidates);
}

template <typename Candidates>
void NearestIndex::build(const Candidates& candidates) {
  // Built as linked siblings first, then laid out breadth first so that a
  // node's children stand side by side.
  struct Building {
    char32_t letter = 0;
    uint32_t first_child = kNone;
    uint32_t last_child = kNone;
    uint32_t next_sibling = kNone;
    uint32_t earliest = kNone;
    uint32_t word = kNone;
    uint32_t child_count = 0;
  };
  std::vector<Building> built(1);
  // Most nodes have a few children, found by reading their siblings; a
  // wider one has its children by letter in a map too, so that building
  // stays linear however many children a node has. Hashing every child
  // instead cost an allocation per node of the trie.
  constexpr uint32_t kScanned = 16;
  std::unordered_map<uint64_t, uint32_t> wide;  // (parent, letter) to child
  auto key = [](uint32_t parent, char32_t letter) { return (static_cast<uint64_t>(parent) << 21) ^ letter; };
  auto child_of = [&](uint32_t at, char32_t letter) {
    if (built[at].child_count > kScanned) {
      const auto found = wide.find(key(at, letter));
      return found == wide.end() ? kNone : found->second;
    }
    for (uint32_t child = built[at].first_child; child != kNone; child = built[child].next_sibling) {
      if (built[child].letter == letter) return child;
    }
    return kNone;
  };
  shortest_ = candidates.empty() ? 0 : SIZE_MAX;
  // Names often come in runs that share a beginning (`name1`, `name2`, …):
  // the path of the candidate before, a node and the bytes read so far per
  // letter, spares looking up again the letters a candidate shares with it.
  struct Step {
    uint32_t node;
    size_t end;  // bytes of the candidate read once at `node`
    bool wide;   // the letter is not ASCII
  };
  std::vector<Step> path;
  std::string_view before;
  for (size_t c = 0; c < candidates.size(); ++c) {
    const std::string_view text = candidates[c];
    if (built[0].earliest == kNone) built[0].earliest = static_cast<uint32_t>(c);
    size_t same = 0;
    const size_t most = std::min(before.size(), text.size());
    while (same < most && before[same] == text[same]) ++same;
    // Keep the letters that lie wholly in the shared bytes. Reading a letter
    // past ASCII looks at the byte after it too, when the letter is malformed.
    while (!path.empty() && (path.back().end > same || (path.back().wide && path.back().end == same))) {
      path.pop_back();
    }
    uint32_t at = path.empty() ? 0 : path.back().node;
    size_t letters = path.size();
    for (size_t i = path.empty() ? 0 : path.back().end; i < text.size();) {
      const unsigned char byte = static_cast<unsigned char>(text[i]);
      char32_t letter = byte;
      if (byte < 0x80) {
        ++i;
      } else {
        const unicode::Decoded d = unicode::decode(text, i);
        letter = d.cp;
        i += d.len;
      }
      ++letters;
      uint32_t next = child_of(at, letter);
      if (next == kNone) {
        next = static_cast<uint32_t>(built.size());
        Building node;
        node.letter = letter;
        node.earliest = static_cast<uint32_t>(c);
        built.push_back(node);
        // Children stay in the order they were made: by their earliest candidate.
        Building& parent = built[at];
        if (parent.last_child == kNone) {
          parent.first_child = next;
        } else {
          built[parent.last_child].next_sibling = next;
        }
        parent.last_child = next;
        if (++parent.child_count == kScanned + 1) {
          for (uint32_t child = parent.first_child; child != kNone; child = built[child].next_sibling) {
            wide.emplace(key(at, built[child].letter), child);
          }
        } else if (parent.child_count > kScanned + 1) {
          wide.emplace(key(at, letter), next);
        }
      }
      at = next;
      path.push_back({at, i, byte >= 0x80});
    }
    if (built[at].word == kNone) built[at].word = static_cast<uint32_t>(c);
    longest_ = std::max(longest_, letters);
    shortest_ = std::min(shortest_, letters);
    before = text;
  }
  // Below a node that holds a single candidate, every node has one child
  // and no candidate ends before the last: a search that reaches such a
  // chain with its band near the word would otherwise step through every
  // letter of it, and names that share long stretches make that every
  // letter of every name. So the head of a long chain keeps the chain's
  // letters in `tails_` instead, and the nodes below it are not laid out
  // at all: nothing steps into them, and a page of long names was mostly
  // such nodes. Only a name longer than a long chain can end one. A child
  // is made after its parent, so children are seen first from the end.
  const bool tails = longest_ > kLongTail;
  std::vector<uint8_t> lone(tails ? built.size() : 0, 0);
  for (size_t at = lone.size(); at-- > 0;) {
    const Building& node = built[at];
    lone[at] = node.child_count == 0 || (node.child_count == 1 && node.word == kNone && lone[node.first_child]);
  }
  // The letters of the chain below `head`, if it is long enough to head one.
  auto chain_of = [&](uint32_t head) {
    uint32_t length = 0;
    for (uint32_t at = head; built[at].child_count != 0; at = built[at].first_child) ++length;
    if (length < kLongTail) return kNone;
    const uint32_t tail = static_cast<uint32_t>(tails_.size());
    tails_.push_back(length);
    for (uint32_t at = built[head].first_child; at != kNone; at = built[at].first_child) {
      tails_.push_back(built[at].letter);
    }
    return tail;
  };
  std::vector<uint32_t> order{0};  // built nodes in their new order
  std::vector<uint32_t> tail_at{kNone};  // and the chain each heads, if any
  order.reserve(built.size());
  tail_at.reserve(built.size());
  nodes_.reserve(built.size());
  for (size_t at = 0; at < order.size(); ++at) {
    const uint32_t from_at = order[at];
    const Building& from = built[from_at];
    TrieNode node;
    node.letter = from.letter;
    node.earliest = from.earliest;
    node.word = from.word;
    node.tail = tail_at[at];
    node.first_child = static_cast<uint32_t>(order.size());
    if (node.tail == kNone) {
      // No chain starts inside another, nor inside one too short to head one.
      const bool heads = tails && (from_at == 0 || !lone[from_at]);
      for (uint32_t child = from.first_child; child != kNone; child = built[child].next_sibling) {
        order.push_back(child);
        tail_at.push_back(heads && lone[child] && built[child].child_count != 0 ? chain_of(child) : kNone);
      }
    }
    node.child_count = static_cast<uint32_t>(order.size()) - node.first_child;
    nodes_.push_back(node);
  }
  if (tails_.empty()) return;
  tail_hashes_.resize(tails_.size() + 1);
  prefix_hashes(tails_.data(), tails_.size(), hashing_, tail_hashes_.data());
  powers_.resize(longest_ + 1);
  powers_[0] = 1;
  for (size_t i = 1; i <= longest_; ++i) powers_[i] = times(powers_[i - 1], hashing_.base);
}

std::optional<Nearest> NearestIndex::nearest(std::string_view text, uint64_t beat,
                                             size_t* steps) const {
  if (steps) *steps = 0;
  beat = std::min<uint64_t>(beat, kReach + 1);
  if (beat == 0 || nodes_[0].earliest == kNone) return std::nullopt;
  // The word's letters, with room on both sides for the band to read past
  // them: no trie letter equals the filler. A word has at most as many
  // letters as bytes, so a short one fits on the stack.
  constexpr char32_t kFiller = 0xFFFFFFFF;
  constexpr size_t kRoom = 3 + kCells + 1;
  constexpr size_t kShort = 64;
  char32_t local[kShort + kRoom];
  std::vector<char32_t> spilled;
  char32_t* word = local;
  if (text.size() > kShort) {
    spilled.resize(text.size() + kRoom);
    word = spilled.data();
  }
  size_t m = 0;
  word[0] = word[1] = word[2] = kFiller;
  for (size_t i = 0; i < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      word[3 + m] = byte;
      ++i;
    } else {
      const unicode::Decoded d = unicode::decode(text, i);
      word[3 + m] = d.cp;
      i += d.len;
    }
    // Longer than every candidate by more than the reach: nothing is near.
    if (++m > longest_ + kReach) return std::nullopt;
  }
  if (m + kReach < shortest_) return std::nullopt;
  std::fill(word + 3 + m, word + 3 + m + kCells + 1, kFiller);
  // Bit 3 + i of places[c] is set when letter i of the word is c, so the
  // five letters a band reads at depth d are bits d .. d + 4: one shift in
  // place of five comparisons per node.
  std::array<uint64_t, 128> places{};
  const bool short_word = m + 3 + kCells + kReach < 64;
  if (short_word) {
    for (size_t i = 0; i < m; ++i) {
      if (word[i + 3] < 128) places[word[i + 3]] |= uint64_t{1} << (i + 3);
    }
  }
  WordHashes hashes;
  Word reading{word, m, short_word ? places.data() : nullptr, tails_.empty() ? nullptr : &hashes};

  size_t work = 0;
  Stack stack;
  // One walk per distance, nearest first: a walk that may go as far as two
  // edits wanders through every name two edits from a prefix of the word
  // before it meets one a single edit away, while the walk that stops at one
  // edit finds that one at once. A walk finds the nearest below its bound,
  // so the first that finds anything has the answer.
  std::optional<Nearest> found = exact(reading, work);
  bool mistaken = false;
  for (uint64_t bound = 2; bound <= beat && !found && !mistaken; ++bound) {
    stack.clear();
    found = walk(reading, bound, stack, work, mistaken);
  }
  if (mistaken) {
    // Hashes that collided: the walks again, comparing letters.
    reading.hashes = nullptr;
    mistaken = false;
    for (uint64_t bound = 2; bound <= beat; ++bound) {
      stack.clear();
      found = walk(reading, bound, stack, work, mistaken);
      if (found) break;
    }
  }
  if (steps) *steps = work;
  return found;
}

// Within no edit the walk is a descent along the word's letters.
std::optional<Nearest> NearestIndex::exact(const Word& word, size_t& work) const {
  uint32_t at = 0;
  for (size_t i = 0; i < word.m; ++i) {
    const TrieNode& node = nodes_[at];
    const char32_t letter = word.letters[3 + i];
    uint32_t next = kNone;
    for (uint32_t c = node.first_child; c < node.first_child + node.child_count; ++c) {
      ++work;
      if (nodes_[c].letter == letter) {
        next = c;
        break;
      }
    }
    if (next == kNone) return std::nullopt;
    at = next;
    const uint32_t tail = nodes_[at].tail;
    if (tail == kNone) continue;
    // The rest of the word against the chain below, to its end.
    const size_t rest = word.m - i - 1;
    if (tails_[tail] != rest || common(tails_.data() + tail + 1, word.letters + 4 + i, rest, work) != rest) {
      return std::nullopt;
    }
    return Nearest{nodes_[at].earliest, 0};
  }
  if (nodes_[at].word == kNone) return std::nullopt;
  return Nearest{nodes_[at].word, 0};
}

// A depth-first walk of the trie, one band per node. A subtree is passed
// over once its band holds nothing nearer than the best found so far, or
// only as near and every candidate in it comes later; which subtrees are
// walked first changes the work, never the answer.
//
// Taking equal hashes for equal letters can only make a finished candidate
// look nearer than it is, never farther, and every subtree passed over held
// nothing as good as the bar then, by its exact band. So the answer is, by
// its exact distance, no worse than any candidate, and it is the true one
// when its distance is: only that one needs finishing again by its letters.
std::optional<Nearest> NearestIndex::walk(const Word& word, uint64_t beat, Stack& stack,
                                          size_t& work, bool& mistaken) const {
  const BandTable& table = band_table();
  const size_t m = word.m;
  // The bar a band or a candidate must pass, as one number: its distance
  // above the earliest candidate it holds. Before anything is found only a
  // distance below `beat` passes; after, one below the best, or as near and
  // earlier than the pick.
  uint64_t bar = beat << 32;
  Doubt doubt;
  auto key = [](uint64_t distance, uint32_t earliest) { return distance << 32 | earliest; };
  // Nothing is nearer than `beat` - 1, so once a candidate that near is
  // found, only an earlier one can replace it: a band that looks nearer
  // still cannot hold a candidate that is.
  const uint8_t* const least = table.least_from[beat - 1].data();
  auto worth = [&](unsigned state, uint32_t earliest) { return key(least[state], earliest) < bar; };
  auto consider = [&](const TrieNode& node, size_t depth, unsigned state) {
    if (node.word == kNone || depth > m + 2 || depth + 2 < m) return;
    const uint64_t found = key(cell(state, static_cast<unsigned>(m + 2 - depth)), node.word);
    if (found < bar) {
      bar = found;
      doubt.node = kNone;
    }
  };
  // What past_the_word adds to every band at a depth: the same for all the
  // children of a node.
  auto padding = [&](size_t depth) { return past_the_word(0, m, depth); };

  // Depth 0 against the letters -2 .. 2: the empty prefix is j edits from the first j.
  const unsigned root = past_the_word(kFar | kFar << 2 | 0u << 4 | 1u << 6 | 2u << 8, m, 0);
  consider(nodes_[0], 0, root);
  stack.push({0, 0, root});
  size_t stepped = 0;
  const TrieNode* const nodes = nodes_.data();
  const uint64_t* const places = word.places;
  while (!stack.empty()) {
    const Frame frame = stack.pop();
    const TrieNode& node = nodes[frame.node];
    if (!worth(frame.state, node.earliest)) continue;
    const size_t depth = frame.depth + 1;
    const char32_t* letters = word.letters + depth;  // the word's letters d-3 .. d+1
    const uint16_t* next = table.next.data() + frame.state * kMasks;
    const unsigned pad = padding(depth);
    // A child whose letter is none of the five the band reads gets the same
    // band as any other such child; when that band is not worth walking for
    // the earliest of them, only the children that match a letter are.
    const bool unmatched_worth = worth(next[0] | pad, node.earliest);
    const uint32_t first = node.first_child;
    const uint32_t end = first + node.child_count;
    stepped += node.child_count;
    auto step = [&](uint32_t c, unsigned mask) {
      const TrieNode& child = nodes[c];
      const unsigned state = next[mask] | pad;
      if (!worth(state, child.earliest)) return;
      consider(child, depth, state);
      // Below depth m + 2 every cell is past the word.
      if (depth >= m + 2) return;
      if (child.tail == kNone) {
        if (child.child_count != 0) stack.push({c, static_cast<uint32_t>(depth), state});
        return;
      }
      // The lone candidate below counts only if nearer than the bar.
      const uint64_t most = std::min<uint64_t>(kReach, (bar >> 32) - ((bar & UINT32_MAX) <= child.earliest));
      const uint64_t distance = finish(word, c, depth, state, most, stepped, doubt);
      if (distance <= most) bar = key(distance, child.earliest);
    };
    auto mask_of = [&](char32_t letter) {
      if (places && letter < 128) return static_cast<unsigned>(places[letter] >> depth) & (kMasks - 1);
      return unsigned{letters[0] == letter} | unsigned{letters[1] == letter} << 1 |
             unsigned{letters[2] == letter} << 2 | unsigned{letters[3] == letter} << 3 |
             unsigned{letters[4] == letter} << 4;
    };
    // The latest child goes on the stack first, so the earliest is walked first.
    if (unmatched_worth) {
      for (uint32_t c = end; c-- > first;) step(c, mask_of(nodes[c].letter));
    } else if (places) {
      for (uint32_t c = end; c-- > first;) {
        const char32_t letter = nodes[c].letter;
        const unsigned mask = letter < 128 ? static_cast<unsigned>(places[letter] >> depth) & (kMasks - 1)
                                           : mask_of(letter);
        if (mask != 0) step(c, mask);
      }
    } else {
      for (uint32_t c = end; c-- > first;) {
        if (const unsigned mask = mask_of(nodes[c].letter)) step(c, mask);
      }
    }
  }
  if (doubt.node != kNone) {
    Word by_letters = word;
    by_letters.hashes = nullptr;
    Doubt none;
    if (finish(by_letters, doubt.node, doubt.depth, doubt.state, doubt.most, stepped, none) != bar >> 32) {
      mistaken = true;
    }
  }
  work += stepped;
  if (bar >> 32 >= beat || mistaken) return std::nullopt;
  return Nearest{static_cast<size_t>(bar & UINT32_MAX), bar >> 32};
}

// The rest of the edit-distance table below the band, diagonal by diagonal
// rather than row by row: for each number of edits e, how far down each of
// the five diagonals the cells within e edits reach. A diagonal runs on
// through matching letters for free, found by comparing long stretches, so
// the work is a few comparisons per diagonal and edit, however long the
// chain.
uint64_t NearestIndex::finish(const Word& word, uint32_t node, size_t depth, unsigned state, uint64_t most,
                              size_t& work, Doubt& doubt) const {
  const size_t letters = nodes_[node].tail + 1;  // where the candidate's letters past `depth` start
  const int64_t t = tails_[letters - 1];
  const int64_t d = static_cast<int64_t>(depth);
  const int64_t m = static_cast<int64_t>(word.m);
  const int64_t n = d + t;  // letters of the candidate
  ++work;
  if (n > m + 2 || m > n + 2) return kFar;
  const unsigned end = static_cast<unsigned>(m - n + 2);  // the diagonal of the last cell
  bool trusted = false;
  const uint64_t least = band_table().least[state];
  if (least == most) {
    // With no edit to spare, the candidate counts only if its band's cell on
    // the last cell's diagonal is that near and the rest of the two run
    // alike from there to their ends.
    if (cell(state, end) > most) return kFar;
    if (t > 0 && !same_to_end(word, letters, static_cast<size_t>(d + m - n), static_cast<size_t>(t), work, trusted)) {
      return kFar;
    }
    doubt = trusted ? Doubt{node, static_cast<uint32_t>(depth), state, most} : Doubt{};
    return most;
  }
  constexpr int64_t kNo = INT64_MIN / 2;
  // Cell k of the band is diagonal k - 2: the word's letter j = i + k - 2
  // against the candidate's letter i. reach[k + 1] is the last such i within
  // the edits so far, or kNo; reach[0] and reach[kCells + 1] stay kNo, the
  // neighbours of the band's edges, so that no cell needs telling apart.
  std::array<int64_t, kCells + 2> reach;
  reach.fill(kNo);
  std::array<int64_t, kCells + 2> next = reach;
  // Below the band's least cell no diagonal has begun.
  for (uint64_t e = least; e <= most; ++e) {
    // Each step across diagonals costs an edit, so a diagonal farther from
    // the last cell's than the edits left can no longer lead there, nor can
    // any it feeds: its letters need no comparing.
    const uint64_t left = most - e;
    const unsigned low = end > left ? end - static_cast<unsigned>(left) : 0;
    const unsigned high = static_cast<unsigned>(std::min<uint64_t>(kCells - 1, end + left));
    next.fill(kNo);
    for (unsigned k = low; k <= high; ++k) {
      const int64_t diagonal = static_cast<int64_t>(k) - 2;
      // A letter changed, one of the candidate's dropped, or one of the word's.
      int64_t i = std::max({cell(state, k) <= e ? d : kNo, reach[k + 1] + 1, reach[k + 2] + 1, reach[k]});
      i = std::min({i, n, m - diagonal});
      if (i < d) continue;
      const int64_t j = i + diagonal;
      if (const int64_t rest = std::min(n - i, m - j); rest > 0) {
        const size_t at = letters + static_cast<size_t>(i - d);
        if (left == 0) {
          // With no edit left only the last cell's diagonal is walked, and
          // all that counts is whether it runs on to the end.
          if (same_to_end(word, at, static_cast<size_t>(j), static_cast<size_t>(rest), work, trusted)) i = n;
        } else {
          i += static_cast<int64_t>(extend(word, at, static_cast<size_t>(j), static_cast<size_t>(rest), work, trusted));
        }
      }
      next[k + 1] = i;
    }
    reach = next;
    if (reach[end + 1] >= n) {
      doubt = trusted ? Doubt{node, static_cast<uint32_t>(depth), state, most} : Doubt{};
      return e;
    }
  }
  return kFar;
}

// A stretch of up to this many letters is compared by its letters, which
// costs less than its hashes: most stretches part within them.
constexpr size_t kByLetters = 8;
// Hashes narrow a longer one down to this many letters, compared by letters.
constexpr size_t kLastLetters = 8;

// Past its first letters, by hashes: whether the whole stretch is equal,
// then, since names that share a long stretch most often part near their
// end, back from the end by doubling steps, then by halves: a few steps
// however long the stretch. Unequal hashes prove letters unequal, so a
// collision can only make the common part look longer than it is.
size_t NearestIndex::extend(const Word& word, size_t at, size_t j, size_t most, size_t& work,
                            bool& trusted) const {
  const char32_t* const a = tails_.data() + at;
  const char32_t* const b = word.letters + 3 + j;
  if (!word.hashes || most <= kByLetters) return common(a, b, most, work);
  const size_t same = common(a, b, kByLetters, work);
  if (same < kByLetters) return same;
  const Stretches stretches = compared(word, at, j, work);
  auto equal = [&](size_t length) { return stretches.equal(length, work); };
  if (equal(most)) {
    trusted = true;
    return most;
  }
  size_t low = same;   // letters known equal, or taken as equal
  size_t high = most;  // letters known to differ somewhere
  for (size_t back = 1; back < high - low; back *= 2) {
    if (equal(most - back)) {
      low = most - back;
      trusted = true;
      break;
    }
    high = most - back;
  }
  while (high - low > kLastLetters) {
    const size_t middle = low + (high - low) / 2;
    if (equal(middle)) {
      low = middle;
      trusted = true;
    } else {
      high = middle;
    }
  }
  ++work;
  while (low < high && a[low] == b[low]) ++low;
  return low;
}

bool NearestIndex::same_to_end(const Word& word, size_t at, size_t j, size_t most, size_t& work,
                               bool& trusted) const {
  const char32_t* const a = tails_.data() + at;
  const char32_t* const b = word.letters + 3 + j;
  if (!word.hashes || most <= kByLetters) return common(a, b, most, work) == most;
  // Most stretches part within their first letters, which cost less than hashes.
  if (common(a, b, kByLetters, work) < kByLetters) return false;
  if (!compared(word, at, j, work).equal(most, work)) return false;
  trusted = true;
  return true;
}

NearestIndex::Stretches NearestIndex::compared(const Word& word, size_t at, size_t j, size_t& work) const {
  const uint64_t* const tail = tail_hashes_.data() + at;
  const uint64_t* const w = word_hashes(word, work) + j;
  return Stretches{tail, w, powers_.data(), minus(tail[0], w[0])};
}

// Two stretches of `length` are equal by their hashes when the hashes up to
// their ends differ by what those up to their starts do, carried on.
bool NearestIndex::Stretches::equal(size_t length, size_t& work) const {
  ++work;
  return minus(tail[length], word[length]) == times(before, powers[length]);
}

const uint64_t* NearestIndex::word_hashes(const Word& word, size_t& work) const {
  WordHashes& hashes = *word.hashes;
  if (!hashes.ready) {
    hashes.prefix.resize(word.m + 1);
    prefix_hashes(word.letters + 3, word.m, hashing_, hashes.prefix.data());
    hashes.ready = true;
    work += word.m;
  }
  return hashes.prefix.data();
}

}  // namespace vell
