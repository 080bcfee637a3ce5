#include "ast/domain_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast/text_testing.h"

namespace vell {
namespace {

// Built a character at a time: GCC 12 misreads a literal's copy into a
// string here as an overlapping one.
std::string member(size_t i) {
  std::string text(1, 'v');
  text += std::to_string(i);
  return text;
}

State enumerated(size_t members) {
  State state;
  state.name.assign(1, 'f');
  for (size_t i = 0; i < members; ++i) state.domain.push_back(kept_text(member(i)));
  return state;
}

// Short domains are scanned and long ones hashed: both answer as the scan
// of the whole domain does, the same when asked again.
TEST(DomainIndex, AnswersAsTheScan) {
  // The states outlive the index, as a document's do.
  std::vector<State> states;
  for (size_t members : {size_t{0}, size_t{1}, DomainIndex::kScanned, DomainIndex::kScanned + 1, size_t{5000}}) {
    states.push_back(enumerated(members));
  }
  const DomainIndex index;
  for (const State& state : states) {
    const size_t members = state.domain.size();
    for (int round = 0; round < 2; ++round) {
      for (size_t i = 0; i < members; ++i) EXPECT_TRUE(index.holds(state, state.domain[i])) << members;
      for (std::string_view other : {"", "v", "V0", "v0 ", "x"}) EXPECT_FALSE(index.holds(state, other)) << members;
      EXPECT_FALSE(index.holds(state, member(members)));
    }
  }
}

// Each state answers from its own members, whatever was asked of another.
TEST(DomainIndex, StatesKeepTheirOwnMembers) {
  const DomainIndex index;
  State a = enumerated(40), b = enumerated(40);
  b.domain.back() = Text("w");
  EXPECT_TRUE(index.holds(a, "v39"));
  EXPECT_FALSE(index.holds(b, "v39"));
  EXPECT_TRUE(index.holds(b, "w"));
  EXPECT_FALSE(index.holds(a, "w"));
}

}  // namespace
}  // namespace vell
