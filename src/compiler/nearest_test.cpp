#include "compiler/nearest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "compiler/names.h"

namespace vell {
namespace {

// The rule the index must give: over the list in order, the first candidate
// below `beat` is kept and replaced only by a strictly nearer one.
std::optional<Nearest> scan(const std::vector<std::string>& candidates, std::string_view word,
                            uint64_t beat) {
  std::optional<Nearest> pick;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const uint64_t d = levenshtein(word, candidates[i]);
    if (d < beat && (!pick || d < pick->distance)) pick = Nearest{i, d};
  }
  return pick;
}

void expect_as_scan(const std::vector<std::string>& candidates, const NearestIndex& index,
                    const std::string& word, uint64_t beat) {
  const std::optional<Nearest> want = scan(candidates, word, beat);
  const std::optional<Nearest> got = index.nearest(word, beat);
  ASSERT_EQ(got.has_value(), want.has_value()) << "`" << word << "` below " << beat;
  if (want) {
    EXPECT_EQ(got->index, want->index) << "`" << word << "` below " << beat;
    EXPECT_EQ(got->distance, want->distance) << "`" << word << "` below " << beat;
  }
}

TEST(NearestIndex, GivesWhatTheScanGives) {
  std::mt19937 random(7);
  // Few letters, so that names come near each other often; "é" is two
  // bytes. Then many, so that nodes have more children than are read one
  // by one when the trie is built.
  std::vector<std::string> wide;
  for (char c = 'A'; c <= 'Z'; ++c) wide.emplace_back(1, c);
  for (const char* other : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "é", "ü", "_"}) wide.push_back(other);
  const std::vector<std::vector<std::string>> alphabets = {{"a", "b", "c", "é", "_", "1"}, wide};
  for (const std::vector<std::string>& letters : alphabets) {
    auto text = [&](size_t most) {
      std::string s;
      const size_t n = random() % (most + 1);
      for (size_t i = 0; i < n; ++i) s += letters[random() % letters.size()];
      return s;
    };
    const size_t most_candidates = letters.size() > 10 ? 400 : 40;
    for (int round = 0; round < 300; ++round) {
      std::vector<std::string> candidates;
      const size_t count = 1 + random() % most_candidates;
      for (size_t i = 0; i < count; ++i) candidates.push_back(text(letters.size() > 10 ? 4 : 7));
      const NearestIndex index(candidates);
      for (int q = 0; q < 20; ++q) {
        const std::string word = text(letters.size() > 10 ? 5 : 9);
        for (uint64_t beat : {1u, 2u, 3u}) expect_as_scan(candidates, index, word, beat);
      }
    }
  }
}

// Long names that share long stretches, so that whole subtrees hold a
// single name: each is a base with a few edits, of many lengths near the
// word's, and names that leave the base at every depth for a tail of their
// own. Each list is asked through the hashing chosen at random and through
// degenerate ones, whose collisions must not change an answer: one where
// every two stretches of a length collide, one where a stretch hashes as
// its last letter (a base of 0), and one where it hashes as the sum of its
// letters, so that stretches of the same letters in another order collide.
TEST(NearestIndex, GivesWhatTheScanGivesOnLongNames) {
  std::mt19937 random(11);
  const std::vector<std::string> letters = {"a", "b", "é", "日", "_"};
  auto pick = [&] { return letters[random() % letters.size()]; };
  auto split = [](const std::string& s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
      const unsigned char byte = static_cast<unsigned char>(s[i]);
      const size_t len = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
      out.push_back(s.substr(i, len));
      i += len;
    }
    return out;
  };
  auto join = [](const std::vector<std::string>& parts) {
    std::string s;
    for (const std::string& part : parts) s += part;
    return s;
  };
  auto edit = [&](const std::string& s, size_t edits) {
    std::vector<std::string> parts = split(s);
    for (size_t e = 0; e < edits; ++e) {
      const size_t at = random() % (parts.size() + 1);
      switch (random() % 3) {
        case 0: parts.insert(parts.begin() + static_cast<ptrdiff_t>(at), pick()); break;
        case 1: if (at < parts.size()) parts.erase(parts.begin() + static_cast<ptrdiff_t>(at)); break;
        default: if (at < parts.size()) parts[at] = pick(); break;
      }
    }
    return join(parts);
  };
  for (int round = 0; round < 200; ++round) {
    std::string base;
    const size_t length = 10 + random() % 70;
    for (size_t i = 0; i < length; ++i) base += pick();
    std::vector<std::string> candidates;
    const size_t count = 1 + random() % 12;
    for (size_t i = 0; i < count; ++i) candidates.push_back(edit(base, random() % 4));
    const std::vector<std::string> parts = split(base);
    for (size_t depth = 0; depth <= parts.size(); depth += 1 + random() % 4) {
      std::vector<std::string> head(parts.begin(), parts.begin() + static_cast<ptrdiff_t>(depth));
      std::string name = join(head) + "日";
      for (size_t i = depth; i + random() % 3 < parts.size(); ++i) name += parts[i];
      candidates.push_back(random() % 2 ? name : edit(name, 1));
    }
    std::shuffle(candidates.begin(), candidates.end(), random);
    const NearestIndex chosen(candidates);
    const NearestIndex alike(candidates, {12345, true});
    const NearestIndex last(candidates, {0, false});
    const NearestIndex sums(candidates, {1, false});
    for (int q = 0; q < 12; ++q) {
      // Words of the base's length, and shorter and longer than the tails
      // by up to three letters.
      const std::string word = q == 0 ? base : edit(q % 2 ? base : candidates[random() % candidates.size()], random() % 4);
      for (const NearestIndex* index : {&chosen, &alike, &last, &sums}) {
        for (uint64_t beat : {1u, 2u, 3u}) expect_as_scan(candidates, *index, word, beat);
      }
    }
  }
}

// Where hashes that all collide make a far name look nearest, the answer is
// still the scan's: the far name comes first and looks one edit away.
TEST(NearestIndex, CollidingHashesGiveTheTrueNearest) {
  const std::vector<std::string> candidates = {std::string(20, 'a') + "b" + std::string(10, 'a') + std::string(9, 'b'),
                                               std::string(39, 'a')};
  const std::string word(40, 'a');
  for (const NearestIndex::Hashing hashing : {NearestIndex::Hashing{7, true}, NearestIndex::Hashing{7, false}}) {
    const NearestIndex index(candidates, hashing);
    const std::optional<Nearest> got = index.nearest(word, 3);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->index, 1u);
    EXPECT_EQ(got->distance, 1u);
    EXPECT_FALSE(index.nearest(word, 1));
  }
}

// Each case against the scan, at every bound, and with the answer the rule
// gives written out for the bound of the did-you-mean help (3).
TEST(NearestIndex, CasesAtTheEdges) {
  struct Case {
    std::vector<std::string> candidates;
    std::string word;
    std::optional<size_t> pick;
  };
  const std::vector<Case> cases = {
      {{"aa", "ab"}, "ac", 0},                  // a tie goes to the earliest
      {{"abd", "aa", "ab", "abc"}, "ac", 1},    // aa, ab and abc all one away
      {{"abc", "abd"}, "abx", 0},
      {{"count2", "coun"}, "count", 0},         // both one away: the first
      {{"cnt", "coun", "count2"}, "count", 1},
      {{"zzzz", "count"}, "count", 1},          // the word itself
      {{"cuont"}, "count", 0},                  // two edits: still in reach
      {{"cuotn"}, "count", std::nullopt},       // three: out of it
      {{"abcde"}, "abc", 0},                    // two letters longer
      {{"abcdef"}, "abc", std::nullopt},        // three longer
      {{"a"}, "abc", 0},
      {{""}, "ab", 0},                          // the empty name, two away
      {{""}, "abc", std::nullopt},
      {{"abc", ""}, "", 1},                     // an empty word
      {{"ab"}, "", 0},
      {{}, "x", std::nullopt},
      {{"é"}, "e", 0},                          // one character, two bytes
      {{"ééé"}, "eee", std::nullopt},           // three characters off
      {{"日本語"}, "日本", 0},
      {{"名前", "名称"}, "名札", 0},
      {{"x\xff"}, "x\xfe", 0},                  // malformed bytes are one letter each
      // A name after one that shares its first bytes: a lead byte that the
      // name before left malformed may begin a letter here.
      {{"x\xc3" "a", "x\xc3\xa9"}, "x\xc3\xa9", 1},
      {{"x\xc3", "x\xc3\xa9"}, "x\xc3\xa9", 1},
      {{"na\xc3\xa9" "b", "na\xc3\xa9" "c", "na\xc3"}, "na\xc3", 2},
      // A name long past its last branch, met whole, cut short, run past
      // and changed at its end.
      {{"y", "x" + std::string(20, 'a')}, "x" + std::string(20, 'a'), 1},
      {{"y", "x" + std::string(20, 'a')}, "x" + std::string(10, 'a'), std::nullopt},
      {{"q", "x" + std::string(20, 'a')}, "x", 0},
      {{"y", "x" + std::string(20, 'a')}, "x" + std::string(20, 'a') + "b", 1},
      {{"y", "x" + std::string(20, 'a')}, "x" + std::string(19, 'a') + "b", 1},
      {{"y", "x" + std::string(20, 'a')}, "x" + std::string(19, 'a') + "bc", 1},
      {{"y", "x" + std::string(20, 'a')}, "x" + std::string(18, 'a') + "bcd", std::nullopt},
  };
  for (const Case& c : cases) {
    const NearestIndex index(c.candidates);
    for (uint64_t beat : {0u, 1u, 2u, 3u}) expect_as_scan(c.candidates, index, c.word, beat);
    const std::optional<Nearest> got = index.nearest(c.word, 3);
    ASSERT_EQ(got.has_value(), c.pick.has_value()) << c.word;
    if (c.pick) {
      EXPECT_EQ(got->index, *c.pick) << c.word;
    }
  }
  // A bound past the reach is taken as the reach.
  const NearestIndex index({"abcdef"});
  EXPECT_FALSE(index.nearest("abc", 9));
}

TEST(NearestIndex, WorkIsBoundedByTheWordsNeighbourhood) {
  // 100,000 names that share their letters, each misspelt: a pass over the
  // list would measure 100,000 distances per word, the index steps into a
  // few hundred nodes, bounded by the names a few edits from the word and
  // not by how many there are.
  std::vector<std::string> names;
  for (size_t i = 0; i < 100000; ++i) names.push_back("name" + std::to_string(i));
  const NearestIndex large(names);
  names.resize(1000);
  const NearestIndex small(names);
  size_t most_small = 0;
  size_t most_large = 0;
  for (size_t i = 0; i < 1000; i += 7) {
    const std::string n = std::to_string(i);
    for (const std::string& word : {"nmae" + n, "name" + n + "x", "xame" + n, "nam" + n}) {
      size_t steps = 0;
      EXPECT_TRUE(large.nearest(word, 3, &steps)) << word;
      most_large = std::max(most_large, steps);
      EXPECT_EQ(small.nearest(word, 3, &steps)->index, scan(names, word, 3)->index) << word;
      most_small = std::max(most_small, steps);
    }
  }
  EXPECT_LE(most_small, 500u);
  EXPECT_LE(most_large, 2000u);

  // Names of L letters, each one letter anywhere and the last away from
  // the word: every branch below a difference is within reach to its end.
  // Stepped node by node a search costs every letter of every name, once
  // per walk, and compared by stretches still a fraction of them; by
  // hashes, a few comparisons per name, however long the names: the search
  // steps into two children per letter of the word, in the walk within one
  // edit; the walk within two, knowing none is nearer, stops at the first
  // name it finishes.
  auto suffix_steps = [](size_t length) {
    std::vector<std::string> names;
    for (size_t i = 0; i + 1 < length; ++i) {
      names.push_back(std::string(i, 'a') + "b" + std::string(length - i - 2, 'a') + "c");
    }
    const NearestIndex index(names);
    size_t steps = 0;
    const std::optional<Nearest> found = index.nearest(std::string(length - 1, 'a') + "x", 3, &steps);
    EXPECT_TRUE(found && found->index == 0 && found->distance == 2) << length;
    return steps;
  };
  for (size_t length : {100u, 400u, 1000u}) {
    const size_t steps = suffix_steps(length);
    EXPECT_LE(steps, 12 * length) << length;
  }

  const NearestIndex index({"abc", "abd"});
  size_t steps = 1;
  EXPECT_FALSE(index.nearest(std::string(1 << 20, 'a'), 3, &steps));
  EXPECT_EQ(steps, 0u);
}

}  // namespace
}  // namespace vell
