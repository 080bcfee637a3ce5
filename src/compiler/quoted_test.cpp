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

  // Members of 10 bytes: 21 with their separators take 250 bytes, and a
  // 22nd would pass the bound.
  static_assert(kQuotedBytes == 256);
  std::vector<std::string> members;
  for (int i = 0; i < 100; ++i) members.push_back(std::string(9, 'm') + std::to_string(i % 10));
  const std::string got = listed(members, ", ");
  std::string want = "[";
  for (size_t i = 0; i < 21; ++i) want += (i ? ", " : "") + members[i];
  EXPECT_EQ(got, want + ", …]");
  EXPECT_LE(got.size(), kQuotedBytes + 8);

  // A first member past the bound is cut itself; nothing follows it.
  EXPECT_EQ(listed({std::string(kQuotedBytes + 5, 'y'), "z"}, " "),
            "[" + std::string(kQuotedBytes, 'y') + "…]");
}

}  // namespace
}  // namespace vell
