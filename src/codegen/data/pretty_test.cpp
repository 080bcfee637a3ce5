#include "codegen/data/pretty.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "codegen/json_text.h"

namespace vell::data {
namespace {

std::string in_quotes(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text);
  quoted.push_back('"');
  return quoted;
}

TEST(PrettyJson, NestsTwoBlanksPerLevelAndKeepsEmptyContainersOnOneLine) {
  PrettyJson out;
  out.begin_object();
  out.key("a");
  out.begin_array();
  out.number(1);
  out.begin_object();
  out.end_object();
  out.begin_array();
  out.end_array();
  out.end_array();
  out.key("b");
  out.string_or_null(std::nullopt);
  out.end_object();
  EXPECT_EQ(out.text(), "{\n  \"a\": [\n    1.0,\n    {},\n    []\n  ],\n  \"b\": null\n}");
}

TEST(PrettyJson, NumbersAtTheBoundsOfFixedNotation) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0.0"},          {-0.0, "-0.0"},         {3, "3.0"},
      {2.5, "2.5"},        {12.75, "12.75"},       {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},     {1e21, "1e+21"},        {1.5e300, "1.5e+300"},
      {0.00001, "0.00001"}, {0.001234, "0.001234"}, {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},  {-2.5, "-2.5"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const auto& c : cases) {
    PrettyJson out;
    out.number(c.value);
    EXPECT_EQ(out.text(), c.text) << c.value;
  }
}

TEST(PrettyJson, StringEscapes) {
  PrettyJson out;
  out.string("q\"b\\ \b\t\n\f\r\x1b\x7f/é");
  EXPECT_EQ(out.text(), "\"q\\\"b\\\\ \\b\\t\\n\\f\\r\\u001b\x7f/é\"");
}

// Texts on either side of the length from which a text is written in
// pieces, each of escapes only (six bytes a byte written), and a nesting
// deeper than any indent written before, after many lines.
TEST(PrettyJson, LongEscapedTextsAndDeepNesting) {
  for (size_t length : {16383u, 16384u, 16385u, 70000u}) {
    PrettyJson out;
    out.begin_array();
    out.string(std::string(length, '\x01'));
    out.string("x");
    out.end_array();
    std::string expected = "[\n  \"";
    for (size_t i = 0; i < length; ++i) expected += "\\u0001";
    expected += "\",\n  \"x\"\n]";
    ASSERT_EQ(out.text(), expected) << length;
    EXPECT_EQ(out.take(), expected);
  }
  PrettyJson out;
  std::string expected = "[";
  const auto line = [&expected](size_t level, std::string_view text) {
    expected += '\n';
    expected.append(2 * level, ' ');
    expected += text;
  };
  constexpr size_t depth = 300;
  out.begin_array();
  for (size_t level = 1; level < depth; ++level) {
    out.begin_array();
    line(level, "[");
  }
  out.null();
  line(depth, "null");
  for (size_t level = depth; level-- > 0;) {
    out.end_array();
    line(level, "]");
  }
  EXPECT_EQ(out.take(), expected);
}

// A long text of markup, quotes, line ends, other controls and characters
// of several bytes, whose pieces are cut inside escapes' runs and inside
// characters: the same text as the one-piece writer's.
TEST(PrettyJson, LongMixedTextIsWrittenAsOneText) {
  std::string text;
  for (size_t i = 0; text.size() < 100000; ++i) {
    text += "<div class=\"p-4\">\n";
    text += i % 7 == 0 ? "\x1f\\" : "é…";
    text.append(i % 13, 'x');
  }
  PrettyJson out;
  out.string(text);
  std::string expected;
  json::write_string(expected, text);
  EXPECT_EQ(out.text(), expected);
}

// The escaped writer, given the same calls, writes the plain writer's text
// as the contents of a JSON string, and counts that text's plain length as
// it goes: texts of every byte that needs an escape, texts on either side
// of the length from which a text is written in pieces, and lines deeper
// than the indents kept ready.
TEST(PrettyJson, EscapedFormIsThePlainTextAsAJsonString) {
  std::string mixed;
  for (int c = 0; c < 0x80; ++c) mixed += static_cast<char>(c);
  mixed += "é…\u2028\"\\";
  std::string markup;
  while (markup.size() < 40000) markup += "<p class=\"a\\b\">\n\t\x01é</p>";
  const std::string texts[] = {"", "plain", mixed, markup.substr(0, 16383), markup.substr(0, 16384),
                               markup.substr(0, 16385), markup};
  PrettyJson plain;
  EscapedPrettyJson escaped;
  const auto both = [&](const auto& write) {
    write(plain);
    write(escaped);
    std::string quoted;
    json::write_string(quoted, plain.text());
    ASSERT_EQ(in_quotes(escaped.text()), quoted);
    ASSERT_EQ(escaped.plain_size(), plain.text().size());
    ASSERT_EQ(plain.plain_size(), plain.text().size());
  };
  both([](auto& out) { out.begin_object(); });
  both([](auto& out) { out.key("texts"); });
  both([](auto& out) { out.begin_array(); });
  for (const std::string& text : texts) both([&](auto& out) { out.string(text); });
  both([](auto& out) { out.end_array(); });
  both([](auto& out) { out.key("deep"); });
  for (int level = 0; level < 40; ++level) both([](auto& out) { out.begin_array(); });
  both([](auto& out) {
    out.number(-1.5e-7);
    out.boolean(false);
    out.null();
  });
  for (int level = 0; level < 40; ++level) both([](auto& out) { out.end_array(); });
  both([](auto& out) { out.end_object(); });
  std::string quoted;
  json::write_string(quoted, plain.take("\n"));
  EXPECT_EQ(in_quotes(escaped.take("\n")), quoted);
}

TEST(PrettyJson, DocumentValues) {
  const struct {
    Value::Kind kind;
    const char* text;
  } cases[] = {
      {Value::Kind::Str, "\"t\""},  {Value::Kind::Word, "\"t\""}, {Value::Kind::Binding, "\"t\""},
      {Value::Kind::Number, "4.0"}, {Value::Kind::Bool, "false"}, {Value::Kind::Flag, "true"},
  };
  for (const auto& c : cases) {
    Value value;
    value.kind = c.kind;
    value.text = "t";
    value.number = 4;
    PrettyJson out;
    out.value(value);
    EXPECT_EQ(out.text(), c.text);
  }
}

}  // namespace
}  // namespace vell::data
