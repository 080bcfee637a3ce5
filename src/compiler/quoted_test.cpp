#include "compiler/quoted.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vell {
namespace {

std::string listed(const std::vector<std::string>& members, std::string_view separator) {
  std::string out = "[";
  QuotedList list(out, separator);
  for (const std::string& member : members) {
    if (!list.add(member)) break;
  }
  return out + "]";
}

TEST(Quoted, ATextPastTheBoundIsCutAtACharacter) {
  std::string out;
  append_quoted(out, std::string(kQuotedBytes, 'x'));
  EXPECT_EQ(out, std::string(kQuotedBytes, 'x'));

  // "é" is two bytes and straddles the bound: it goes whole.
  const std::string text = std::string(kQuotedBytes - 1, 'x') + "é" + "tail";
  out.clear();
  append_quoted(out, text);
  EXPECT_EQ(out, std::string(kQuotedBytes - 1, 'x') + "…");
}

TEST(Quoted, AListEndsBeforeTheFirstMemberThatDoesNotFit) {
  EXPECT_EQ(listed({}, ", "), "[]");
  EXPECT_EQ(listed({"a", "b", "c"}, ", "), "[a, b, c]");

  // 100 members of 10 bytes fit with their separators (1198 bytes do not):
  // the list is cut after the last whole one that fits.
  std::vector<std::string> members;
  for (int i = 0; i < 100; ++i) members.push_back(std::string(9, 'm') + std::to_string(i % 10));
  const std::string got = listed(members, ", ");
  size_t fitting = 0, used = 0;
  while (used + (fitting ? 2 : 0) + 10 <= kQuotedBytes) used += (fitting++ ? 2 : 0) + 10;
  std::string want = "[";
  for (size_t i = 0; i < fitting; ++i) want += (i ? ", " : "") + members[i];
  EXPECT_EQ(got, want + ", …]");
  EXPECT_LE(got.size(), kQuotedBytes + 8);

  // A first member past the bound is cut itself; nothing follows it.
  EXPECT_EQ(listed({std::string(kQuotedBytes + 5, 'y'), "z"}, " "),
            "[" + std::string(kQuotedBytes, 'y') + "…]");
}

}  // namespace
}  // namespace vell
