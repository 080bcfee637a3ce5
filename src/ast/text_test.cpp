#include "ast/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "ast/lib.h"

namespace vell {
namespace {

// A view of a std::string's buffer would dangle once the string goes: only
// literals and the named ways make one.
static_assert(!std::is_constructible_v<Text, std::string>);
static_assert(!std::is_constructible_v<Text, const std::string&>);
static_assert(!std::is_convertible_v<std::string_view, Text>);
static_assert(std::is_constructible_v<Text, const char (&)[4]>);

TEST(MaybeText, AnEmptyTextThatIsThereStaysThere) {
  static_assert(sizeof(MaybeText) == sizeof(Text));
  TextArena texts;
  // A kept empty text has no bytes and no data pointer; it is still a text.
  const MaybeText empty = texts.keep("");
  EXPECT_TRUE(empty.has_value());
  EXPECT_EQ(empty, "");
  EXPECT_EQ(empty->size(), 0u);
  const MaybeText missing;
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing, std::nullopt);
  EXPECT_NE(missing, empty);
  EXPECT_NE(missing, "");
  EXPECT_EQ(MaybeText(std::optional<Text>()), std::nullopt);
  EXPECT_EQ(MaybeText(std::optional<Text>(Text())), empty);
  const MaybeText hi = texts.keep("hi");
  EXPECT_EQ(hi, std::optional<std::string>("hi"));
  EXPECT_EQ(missing, std::optional<std::string>());
  EXPECT_NE(hi, std::optional<std::string>());
  EXPECT_EQ(std::optional<Text>(hi), std::optional<Text>("hi"));
}

TEST(TextArena, KeptTextsOutliveTheirSourceAndADocumentMove) {
  Document first;
  std::string made(100, 'a');
  std::string big(64 * 1024, 'b');  // past a chunk: a chunk of its own
  Node node;
  node.tag = first.texts->keep(made);
  node.text = first.texts->keep(big);
  node.lines.push_back(first.texts->keep_joined({"  ", "line"}));
  made.assign(100, 'x');
  big.clear();
  big.shrink_to_fit();
  first.nodes.push_back(std::move(node));
  Document moved = std::move(first);
  Document copy = moved;
  moved = Document();
  ASSERT_EQ(copy.nodes.size(), 1u);
  EXPECT_EQ(copy.nodes[0].tag, std::string(100, 'a'));
  EXPECT_EQ(*copy.nodes[0].text, std::string(64 * 1024, 'b'));
  EXPECT_EQ(copy.nodes[0].lines[0], "  line");
}

TEST(TextArena, ViewsInsideTheSourceAreBorrowedAndOthersKept) {
  TextArena arena;
  const std::string_view source = arena.keep_source("page P\np Hello\n");
  const Text inside = arena.text(source.substr(9, 5));
  EXPECT_EQ(inside.data(), source.data() + 9);
  const std::string outside = "Hello";
  const Text kept = arena.text(outside);
  EXPECT_EQ(kept, "Hello");
  EXPECT_NE(kept.data(), outside.data());
  // An empty source still points at bytes, as readers of a source expect.
  EXPECT_NE(arena.keep_source("").data(), nullptr);
}

}  // namespace
}  // namespace vell
