/*
 * Feeds short JSON texts to from_json and checks both outcomes, a filled Registry or a
 * RegistryError with a message. Tests that expect success go through load(), and most that expect
 * a fault go through error_of(); each helper records a test failure if the other outcome appears.
 * one() wraps a single entry in the surrounding object so that a case shows just the part it is
 * about. Between them the cases cover defaults, null handling, repeated names and keys, ignored
 * keys, nesting depth and the position given in errors.
 */
#include <gtest/gtest.h>

#include "registry/lib.h"

namespace vell {
namespace {

// Returns a value, so gtest's fatal ASSERT macros cannot be used inside; it records a failure and
// goes on with an empty registry. A later components.at() then throws, which also fails the test.
Registry load(std::string_view text) {
  auto result = from_json(text);
  if (auto* error = std::get_if<RegistryError>(&result)) {
    ADD_FAILURE() << "unexpected error: " << error->message;
    return {};
  }
  // Moves the registry out of the variant; std::get on the plain variable would copy it.
  return std::get<Registry>(std::move(result));
}

// The mirror image of load(): success is the failure here, and the offending text is printed
// because many callers run in loops. The empty result then fails the callers' searches too.
std::string error_of(std::string_view text) {
  auto result = from_json(text);
  if (auto* error = std::get_if<RegistryError>(&result)) return error->message;
  ADD_FAILURE() << "loaded: " << text;
  return {};
}

std::string one(std::string_view entry) {
  return "{\"components\": [" + std::string(entry) + "]}";
}

TEST(FromJson, MinimalEntryTakesEveryDefault) {
  Registry r = load(one(R"({"name": "x", "kind": "text", "doc": "d"})"));
  // The registry's level is set by from_json itself, whereas the entry's level, checked below,
  // comes from its default of Core.
  EXPECT_EQ(r.level, Level::App);
  ASSERT_EQ(r.components.size(), 1u);
  const ComponentDef& d = r.components.at("x");
  EXPECT_EQ(d.kind, Kind::Text);
  EXPECT_EQ(d.level, Level::Core);
  EXPECT_TRUE(d.attrs.empty());
  EXPECT_FALSE(d.a11y.requires_label || d.a11y.focusable || d.a11y.announces_state);
  EXPECT_FALSE(d.a11y.role);
  EXPECT_EQ(d.doc, "d");
  EXPECT_TRUE(d.children.allow.empty() && d.children.deny.empty() && d.children.require.empty());
  EXPECT_TRUE(d.slots.empty());
  EXPECT_TRUE(d.positionals.empty());
  EXPECT_FALSE(d.capabilities.needs_runtime || d.capabilities.network ||
               d.capabilities.storage);
  EXPECT_TRUE(d.capabilities.backends.empty());
  EXPECT_FALSE(d.element || d.import || d.since);
}

// Uses values that differ from the defaults, so a field the reader dropped would show up. The keys
// stand in reverse of the reader's table, which shows that their order does not matter.
TEST(FromJson, EveryFieldIsRead) {
  Registry r = load(one(R"({
    "since": "9.9", "import": "./x.js", "element": "XWidget",
    "capabilities": {"backends": ["react", "svelte"], "storage": true, "network": true,
                     "needs_runtime": true},
    "positionals": ["a", "b"], "slots": ["header"],
    "children": {"require": ["r"], "deny": ["d"], "allow": ["a1", "a2"]},
    "doc": "the doc \u2014 \u00e9",
    "a11y": {"announces_state": true, "focusable": true, "role": "switch", "requires_label": true},
    "attrs": ["p", "q"], "level": "app", "kind": "repeater", "name": "w"})"));
  const ComponentDef& d = r.components.at("w");
  EXPECT_EQ(d.kind, Kind::Repeater);
  EXPECT_EQ(d.level, Level::App);
  EXPECT_EQ(d.attrs, (std::vector<std::string>{"p", "q"}));
  EXPECT_TRUE(d.a11y.requires_label && d.a11y.focusable && d.a11y.announces_state);
  // Comparing an optional with a plain value is false when the optional is empty, so no separate
  // check for presence is needed.
  EXPECT_EQ(d.a11y.role, "switch");
  EXPECT_EQ(d.doc, "the doc \u2014 \u00e9");
  EXPECT_EQ(d.children.allow, (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(d.children.deny, (std::vector<std::string>{"d"}));
  EXPECT_EQ(d.children.require, (std::vector<std::string>{"r"}));
  EXPECT_EQ(d.slots, (std::vector<std::string>{"header"}));
  EXPECT_EQ(d.positionals, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(d.capabilities.needs_runtime && d.capabilities.network && d.capabilities.storage);
  EXPECT_EQ(d.capabilities.backends, (std::vector<std::string>{"react", "svelte"}));
  EXPECT_EQ(d.element, "XWidget");
  EXPECT_EQ(d.import, "./x.js");
  EXPECT_EQ(d.since, "9.9");
}

TEST(FromJson, EveryKindWord) {
  // Guards the reader's cast from word index to Kind: if the word list and the enumerators fell
  // out of step, some pair here would fail. The empty doc also shows that a required text has to
  // be present but may be empty.
  const std::pair<const char*, Kind> words[] = {{"container", Kind::Container},
                                                {"text", Kind::Text},
                                                {"control", Kind::Control},
                                                {"field", Kind::Field},
                                                {"repeater", Kind::Repeater}};
  for (auto [word, kind] : words) {
    Registry r = load(one(std::string(R"({"name": "x", "doc": "", "kind": ")") + word + "\"}"));
    EXPECT_EQ(r.kind_of("x"), kind) << word;
  }
}

TEST(FromJson, NullOnlyForOptionalTexts) {
  Registry r = load(one(R"({"name": "x", "kind": "text", "doc": "", "element": null,
                            "import": null, "since": null, "a11y": {"role": null}})"));
  const ComponentDef& d = r.components.at("x");
  EXPECT_FALSE(d.element || d.import || d.since || d.a11y.role);
  // The keys of an entry that refuse null; the four optional texts accepted above make up the
  // rest.
  for (std::string key : {"name", "doc", "kind", "level", "attrs", "a11y", "children", "slots",
                          "positionals", "capabilities"}) {
    // The null comes first, so it is met before the filler fields. For "kind" the entry reads
    // {"kind": null, "name": "text", "doc": "text"}.
    std::string entry = "{\"" + key + "\": null";
    for (std::string required : {"name", "kind", "doc"}) {
      // Leaves out the key under test, which would otherwise appear twice. "text" serves as filler
      // for all three because it is also a valid kind word.
      if (required != key) entry += ", \"" + required + "\": \"text\"";
    }
    entry += "}";
    std::string message = error_of(one(entry));
    EXPECT_NE(message.find("invalid type: null"), std::string::npos) << key << ": " << message;
  }
  // Null is refused inside a list as well as in place of one, and the call after this does the
  // same for a flag within a nested object.
  EXPECT_NE(error_of(one(R"({"name": "x", "kind": "text", "doc": "", "attrs": ["a", null]})"))
                .find("invalid type: null"),
            std::string::npos);
  EXPECT_NE(error_of(one(R"({"name": "x", "kind": "text", "doc": "", "a11y": {"focusable": null}})"))
                .find("invalid type: null"),
            std::string::npos);
}

TEST(FromJson, LaterEntryOfTheSameNameWins) {
  Registry r = load(R"({"components": [
    {"name": "x", "kind": "text", "doc": "first", "attrs": ["a"], "level": "app"},
    {"name": "y", "kind": "text", "doc": "between"},
    {"name": "x", "kind": "control", "doc": "second"}]})");
  // Three entries but two names, so the second "x" must have taken the place of the first.
  ASSERT_EQ(r.components.size(), 2u);
  const ComponentDef& x = r.components.at("x");
  EXPECT_EQ(x.doc, "second");
  EXPECT_EQ(x.kind, Kind::Control);
  EXPECT_EQ(x.level, Level::Core);  // the later entry's default, not a merge
  EXPECT_TRUE(x.attrs.empty());
}

TEST(FromJson, UnknownKeysAreSkippedWhateverTheirValue) {
  // Puts unknown keys at each level that has named keys. The "name" and "kind" inside "extra" are
  // the telling part: they must not overwrite the entry's own, and the 5 must not be checked as a
  // kind word. Real keys follow ignored values, which shows that the reader returns to the right
  // container.
  Registry r = load(R"({"$comment": ["a", {"b": [1, 2.5, null, true]}], "version": {"x": 1},
    "components": [
      {"$note": ["why", "because"], "name": "x", "kind": "text", "doc": "d",
       "$comment": "text", "extra": {"name": "nested", "kind": 5},
       "a11y": {"focusable": true, "$x": [[]]},
       "children": {"allow": ["p"], "other": false},
       "capabilities": {"network": true, "cost": 3}}],
    "trailing": null})");
  ASSERT_EQ(r.components.size(), 1u);
  const ComponentDef& d = r.components.at("x");
  EXPECT_EQ(d.doc, "d");
  EXPECT_TRUE(d.a11y.focusable);
  EXPECT_EQ(d.children.allow, (std::vector<std::string>{"p"}));
  EXPECT_TRUE(d.capabilities.network);
  // One value of each JSON type, since an ignored key must not constrain what it holds.
  for (const char* version : {"\"0.2\"", "2", "null", "[]", "{}", "true"}) {
    EXPECT_EQ(load(std::string("{\"version\": ") + version + ", \"components\": []}")
                  .components.size(),
              0u);
  }
}

TEST(FromJson, DeeplyNestedUnknownValueNeedsNoRecursion) {
  // Deep enough that a reader using one call per level would risk exhausting the call stack; the
  // reader counts the depth in a single frame instead.
  std::string deep(200000, '[');
  deep += std::string(200000, ']');
  Registry r = load("{\"$comment\": " + deep + ", \"components\": []}");
  EXPECT_TRUE(r.components.empty());
  // Not ignored this time: the first bracket opens the component list, and the second stands where
  // an entry object is expected, so reading stops there and the rest is not examined.
  std::string error = error_of("{\"components\": " + std::string(200000, '['));
  EXPECT_FALSE(error.empty());
}

struct Bad {
  const char* text;
  // Each fragment must occur somewhere in the message, in any order, which leaves the exact
  // wording free to change.
  std::vector<const char*> mentions;
};

TEST(FromJson, ReadingErrorsNameTheFaultAndWhere) {
  // The first fault met decides the message. A kind given as {"text": null} fails at its opening
  // brace as a wrong type, and the 1 for "focusable" is refused because numbers are not converted
  // to booleans. The last group is text that is not one well-formed JSON value, including a
  // complete object followed by a stray x and a string with an invalid UTF-8 byte.
  const Bad cases[] = {
      // missing required fields
      {R"({"version": "0.2"})", {"missing field", "components"}},
      {R"({"components": [{"kind": "text", "doc": ""}]})", {"missing field", "name"}},
      {R"({"components": [{"name": "x", "doc": ""}]})", {"missing field", "kind"}},
      {R"({"components": [{"name": "x", "kind": "text"}]})", {"missing field", "`doc`"}},
      // enumerated words are exact
      {R"({"components": [{"name": "x", "kind": "Text", "doc": ""}]})",
       {"unknown variant", "`Text`", "`container`", "`text`", "`control`", "`field`",
        "`repeater`"}},
      {R"({"components": [{"name": "x", "kind": "text", "level": "App", "doc": ""}]})",
       {"unknown variant", "`App`", "`core`", "`app`"}},
      {R"({"components": [{"name": "x", "kind": {"text": null}, "doc": ""}]})",
       {"invalid type"}},
      // keys given twice
      {R"({"components": [{"name": "x", "name": "y", "kind": "text", "doc": ""}]})",
       {"duplicate field", "`name`"}},
      {R"({"components": [], "components": []})", {"duplicate field", "`components`"}},
      {R"({"components": [{"name": "x", "kind": "text", "doc": "",
           "a11y": {"role": null, "role": "alert"}}]})",
       {"duplicate field", "`role`"}},
      {R"({"components": [{"name": "x", "kind": "text", "doc": "",
           "capabilities": {"network": true, "network": true}}]})",
       {"duplicate field", "`network`"}},
      {R"({"components": [{"name": "x", "kind": "text", "doc": "",
           "children": {}, "children": {}}]})",
       {"duplicate field", "`children`"}},
      // wrong types, records named by their type
      {R"({"components": [["x", "text", "core"]]})", {"invalid type", "struct ComponentDef"}},
      {R"({"components": [{"name": "x", "kind": "text", "doc": "", "a11y": true}]})",
       {"invalid type", "struct A11y"}},
      {R"({"components": [{"name": "x", "kind": "text", "doc": "", "children": []}]})",
       {"invalid type", "struct Children"}},
      {R"({"components": [{"name": "x", "kind": "text", "doc": "", "capabilities": "no"}]})",
       {"invalid type", "struct Capabilities"}},
      {R"({"components": [{"name": 7, "kind": "text", "doc": ""}]})",
       {"invalid type", "integer `7`", "string"}},
      {R"({"components": [{"name": "x", "kind": "text", "doc": "", "attrs": "a"}]})",
       {"invalid type", "sequence"}},
      {R"({"components": [{"name": "x", "kind": "text", "doc": "", "attrs": [1.5]}]})",
       {"invalid type", "1.5"}},
      {R"({"components": [{"name": "x", "kind": "text", "doc": "", "a11y": {"focusable": 1}}]})",
       {"invalid type", "boolean"}},
      {R"({"components": {}})", {"invalid type", "sequence"}},
      {R"([])", {"invalid type"}},
      {R"("components")", {"invalid type"}},
      // not one well-formed JSON value
      {"", {"line 1"}},
      {"{\"components\": []} x", {"line 1"}},
      {"{\"components\": [],}", {"line 1"}},
      {"{\"components\": [\"\xff\"]}", {"line 1"}},
  };
  for (const Bad& bad : cases) {
    std::string message = error_of(bad.text);
    for (const char* word : bad.mentions) {
      EXPECT_NE(message.find(word), std::string::npos) << bad.text << "\n -> " << message;
    }
    // Holds for syntax errors as well as wrong content, because both are worded by the same
    // function, which appends the position.
    EXPECT_NE(message.find("line "), std::string::npos) << message;
    EXPECT_NE(message.find("column "), std::string::npos) << message;
  }
}

TEST(FromJson, ErrorPositionIsWhereTheFaultStands) {
  // the bad word ends on line 4, column 19
  std::string text =
      "{\n"
      "  \"components\": [\n"
      "    {\"name\": \"x\",\n"
      "     \"kind\": \"Text\", \"doc\": \"\"}\n"
      "  ]\n"
      "}\n";
  // Five spaces, then "kind" in columns 6 to 11, a colon and a space, and "Text" in columns 14 to
  // 19. The position is that of the closing quote, the last byte read when the word is rejected.
  EXPECT_NE(error_of(text).find("at line 4 column 19"), std::string::npos) << error_of(text);
  // a syntax error on line 3
  std::string broken = "{\n  \"components\": [\n    {\"name\" \"x\"}\n  ]\n}\n";
  EXPECT_NE(error_of(broken).find("line 3"), std::string::npos) << error_of(broken);
  // columns count characters, not bytes
  std::string wide = "{\"components\": [{\"doc\": \"\xc3\xa9\xc3\xa9\", \"kind\": \"Text\"}]}";
  std::string message = error_of(wide);
  EXPECT_NE(message.find("line 1 column 44"), std::string::npos) << message;
}

TEST(FromJson, FailureBuildsNoPartialRegistry) {
  // Entry "a" is complete and already stored in the reader when the kind of "b" is refused. The
  // caller must still get the error alone, with no registry holding just "a".
  auto result = from_json(R"({"components": [
    {"name": "a", "kind": "text", "doc": ""},
    {"name": "b", "kind": "nope", "doc": ""}]})");
  EXPECT_TRUE(std::holds_alternative<RegistryError>(result));
}

}  // namespace
}  // namespace vell
