/*
 * Exercises the identifier check, the mangling, the table of claimed names and the two append
 * helpers on fixed inputs. The table tests depend on the order of their claims: each claim adds to
 * what is taken, so one moved or added can change the suffixes that follow.
 */
#include "codegen/names.h"

#include <gtest/gtest.h>

namespace vell {
namespace {

TEST(Names, IdentifierCheck) {
  // Non-ASCII cases are written as UTF-8 bytes. The literal is split after \x8C because the hex
  // escape would otherwise swallow the following "b" or "a" as a further digit.
  const std::pair<std::string_view, bool> values[] = {
      {"count", true}, {"_x", true}, {"$", true}, {"a1", true}, {"caf\xC3\xA9", true},
      {"\xCE\xB1\xCE\xB2", true},       // Greek letters
      {"a\xE2\x80\x8C" "b", true},      // ZWNJ inside
      {"e\xCC\x81", true},              // a combining mark after a letter
      {"\xCC\x81", false},              // ... but not first
      {"\xE2\x80\x8C" "a", false},      // ZWNJ first
      {"", false}, {"2Y", false}, {"my-todos", false}, {"a b", false}, {"a.b", false},
      {"A = 1; alert(1); type B", false}, {"\xF0\x9F\x98\x80", false}, {"\xFF", false},
      {"class", false}, {"await", false}, {"yield", false}, {"let", false}, {"enum", false},
      {"eval", false}, {"arguments", false}, {"interface", false}, {"null", false},
      {"string", true}, {"type", true}, {"Map", true},
  };
  for (const auto& [text, valid] : values) EXPECT_EQ(is_identifier(text), valid) << text;

  // The kind makes the difference: "string" passes above, where the default kind applies.
  for (std::string_view type : {"string", "number", "any", "unknown", "never", "object", "undefined"})
    EXPECT_FALSE(is_identifier(type, NameKind::Type)) << type;
  EXPECT_TRUE(is_identifier("Todo", NameKind::Type));
  EXPECT_FALSE(is_identifier("class", NameKind::Type));

  // A property name may be a reserved word, never anything else.
  EXPECT_TRUE(is_identifier_name("class"));
  EXPECT_FALSE(is_identifier_name("my-field"));
}

TEST(Names, Mangle) {
  // Runs of bad characters are not collapsed: " = " turns into the three underscores of "A___1".
  // The emoji is four bytes but one character, so together with "!" it gives two.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"count", "count"},
      {"my-todos", "my_todos"},
      {"2Y", "_2Y"},
      {"class", "class_"},
      {"A = 1; alert(1); type B", "A___1__alert_1___type_B"},
      {"", "_"},
      {"\xCC\x81x", "_\xCC\x81x"},
      {"\xF0\x9F\x98\x80!", "__"},
      {"</script>", "__script_"},
  };
  // Besides the exact text, each result must itself pass is_identifier, so mangling leaves nothing
  // to repair.
  for (const auto& [text, expected] : cases) {
    const std::string mangled = mangle(text);
    EXPECT_EQ(mangled, expected) << text;
    EXPECT_TRUE(is_identifier(mangled)) << text;
  }
  EXPECT_EQ(mangle("string", NameKind::Type), "string_");
  EXPECT_EQ(mangle("string"), "string");
}

TEST(Names, TableKeepsValidNamesAndResolvesCollisions) {
  NameTable names;
  names.reserve(std::vector<std::string_view>{"item", "res", "snapshot"});
  EXPECT_EQ(names.claim("count"), "count");
  EXPECT_EQ(names.claim("item"), "item_2");       // a generated local
  EXPECT_EQ(names.claim("Map", NameKind::Type), "Map_2");  // a global the module uses
  EXPECT_EQ(names.claim("my-todos"), "my_todos");
  EXPECT_EQ(names.claim("my_todos"), "my_todos_2");  // taken by the mangled name
  // Both spellings share the base my_todos, whose suffix 2 is gone, so this claim gets 3.
  EXPECT_EQ(names.claim("my-todos"), "my_todos_3");
  // Valid and free, so it is kept as is, and thereby blocks suffix 3 for "item".
  EXPECT_EQ(names.claim("item_3"), "item_3");
  EXPECT_EQ(names.claim("item"), "item_4");          // counting on, skipping item_3

  EXPECT_EQ(names.lookup("my-todos"), "my_todos");   // the first claim
  EXPECT_EQ(names.lookup("nothing"), std::nullopt);
  EXPECT_EQ(names.written("nothing"), "nothing");
  EXPECT_TRUE(names.taken("fetch"));

  const std::vector<Rename>& renames = names.renames();
  // Eight claims, of which "count" and "item_3" kept their names.
  ASSERT_EQ(renames.size(), 6u);
  EXPECT_EQ(renames[0].from, "item");
  EXPECT_EQ(renames[0].to, "item_2");
  EXPECT_EQ(renames[5].to, "item_4");
}

TEST(Names, ClaimReportsARenameAsAGap) {
  NameTable names;
  DiagnosticList notes;
  const Span span{4, 9, 2, 1};
  EXPECT_EQ(names.claim("total", NameKind::Value, notes, "react", span), "total");
  EXPECT_TRUE(notes.empty());
  // Only the space is replaced: the 2 is not the first character and needs no "_" of its own.
  EXPECT_EQ(names.claim("const 2Y", NameKind::Value, notes, "react", span), "const_2Y");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].code_id, Code::VELL0030);
  EXPECT_EQ(notes[0].severity, Severity::Warning);
  EXPECT_NE(notes[0].message.find("`const 2Y`"), std::string::npos);
  EXPECT_NE(notes[0].message.find("`const_2Y`"), std::string::npos);
  EXPECT_EQ(notes[0].span.line, 2u);
}

TEST(Names, DollarPrefixReservedForTheTarget) {
  NameTable names;
  names.reserve_dollar_prefix();
  EXPECT_EQ(names.claim("$count"), "_$count");
  EXPECT_EQ(names.claim("_$count"), "_$count_2");
  // Only a leading "$" is reserved, so one further on stays.
  EXPECT_EQ(names.claim("a$"), "a$");
  EXPECT_EQ(names.written("$count"), "_$count");
  NameTable plain;
  EXPECT_EQ(plain.claim("$count"), "$count");
}

TEST(Names, MembersAndKeys) {
  std::string out = "item";
  append_member(out, "title");
  append_member(out, "class");
  append_member(out, "my-field");
  EXPECT_EQ(out, "item.title.class[\"my-field\"]");
  out.clear();
  append_property_key(out, "ok");
  out += ',';
  // The brackets end up inside the quotes, so the text stays a plain string key.
  append_property_key(out, "[alert(1)]");
  EXPECT_EQ(out, "ok,\"[alert(1)]\"");
}

}  // namespace
}  // namespace vell
