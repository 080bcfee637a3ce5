#include "compiler/nearest.h"

#include <gtest/gtest.h>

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

TEST(NearestIndex, GivesWhatTheScanGives) {
  std::mt19937 random(7);
  // Few letters, so that names come near each other often; "é" is two bytes.
  const std::vector<std::string> letters = {"a", "b", "c", "é", "_", "1"};
  auto text = [&](size_t most) {
    std::string s;
    const size_t n = random() % (most + 1);
    for (size_t i = 0; i < n; ++i) s += letters[random() % letters.size()];
    return s;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> candidates;
    const size_t count = 1 + random() % 40;
    for (size_t i = 0; i < count; ++i) candidates.push_back(text(7));
    const NearestIndex index(candidates);
    for (int q = 0; q < 20; ++q) {
      const std::string word = text(9);
      for (uint64_t beat : {1u, 2u, 3u}) {
        const std::optional<Nearest> want = scan(candidates, word, beat);
        const std::optional<Nearest> got = index.nearest(word, beat);
        ASSERT_EQ(got.has_value(), want.has_value()) << word << " round " << round;
        if (want) {
          EXPECT_EQ(got->index, want->index) << word;
          EXPECT_EQ(got->distance, want->distance) << word;
        }
      }
    }
  }
}

TEST(NearestIndex, TiesGoToTheEarliestAndLongWordsAreCheap) {
  const std::vector<std::string> candidates = {"abd", "aa", "ab", "abc", ""};
  const NearestIndex index(candidates);
  EXPECT_EQ(index.nearest("ac", 3)->index, 1u);   // aa, ab and abc all at 1: the first
  EXPECT_EQ(index.nearest("abx", 3)->index, 0u);  // abd and abc at 1
  EXPECT_EQ(index.nearest("ab", 3)->distance, 0u);
  EXPECT_EQ(index.nearest("x", 2)->index, 4u);    // only the empty name is 1 away
  EXPECT_FALSE(index.nearest("xyz", 3));
  EXPECT_FALSE(index.nearest(std::string(1 << 20, 'a'), 3));
  EXPECT_FALSE(index.nearest("ab", 0));
}

}  // namespace
}  // namespace vell
