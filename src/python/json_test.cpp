#include "python/json.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace vell::json {
namespace {

std::string number(double d) {
  std::string out;
  write_double(out, d);
  return out;
}

TEST(JsonNumber, PositionalAndExponentForms) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0.0"},
      {1.0, "1.0"},
      {0.25, "0.25"},
      {0.00001, "0.00001"},
      {static_cast<double>(1.0f / 3.0f), "0.3333333432674408"},
      {1e-7, "1e-7"},
      {static_cast<double>(1e-6f), "9.999999974752427e-7"},
      {0.000123, "0.000123"},
      {1e15, "1000000000000000.0"},
      {1.5e15, "1500000000000000.0"},
      {1e16, "1e+16"},
      {1.25e16, "1.25e+16"},
      {1.5e300, "1.5e+300"},
      {5e-324, "5e-324"},
      {123456.789, "123456.789"},
      {100.0, "100.0"},
      {-0.5, "-0.5"},
      {-2.5e-8, "-2.5e-8"},
      {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const Case& c : cases) EXPECT_EQ(number(c.value), c.text) << c.text;
}

TEST(JsonNumber, NonFiniteDoublesAreBuiltAsNull) {
  EXPECT_EQ(to_string(Value(std::numeric_limits<double>::quiet_NaN())), "null");
  EXPECT_EQ(to_string(Value(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(to_string(Value(-std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(to_string(Value(0.25)), "0.25");
}

TEST(JsonNumber, UnsignedIntegers) {
  EXPECT_EQ(to_string(Value(uint64_t{0})), "0");
  EXPECT_EQ(to_string(Value(uint64_t{1000})), "1000");
  EXPECT_EQ(to_string(Value(std::numeric_limits<uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(to_string(Value(uint32_t{7})), "7");
}

// Digits are counted from the number's bits and written two at a time: each
// side of every digit count's border, and of the powers of two the count is
// guessed from.
TEST(JsonNumber, UnsignedIntegersAtEveryDigitCountsBorders) {
  std::vector<uint64_t> cases = {0, std::numeric_limits<uint64_t>::max()};
  for (uint64_t power = 1, k = 0; k < 20; ++k, power *= 10) {
    for (uint64_t n : {power - 1, power, power + 1, power * 2 - 1}) cases.push_back(n);
  }
  for (int bit = 0; bit < 64; ++bit) {
    const uint64_t power = uint64_t{1} << bit;
    for (uint64_t n : {power - 1, power, power + 1}) cases.push_back(n);
  }
  for (uint64_t n : cases) {
    const std::string expected = std::to_string(n);
    std::string out = "x";
    write_unsigned(out, n);
    ASSERT_EQ(out.substr(1), expected);
    ASSERT_EQ(unsigned_size(n), expected.size()) << expected;
    char room[20];
    ASSERT_EQ(std::string_view(room, write_unsigned_at(room, n)), expected);
  }
  // A finding's four numbers, through the writer that makes its room once.
  for (uint64_t n : cases) {
    Diagnostic d;
    d.code_id = Code::VELL0095;
    d.message = "m";
    d.span = Span{n, n / 3, static_cast<uint32_t>(n), static_cast<uint32_t>(n >> 32)};
    std::string out = "[";
    write_diagnostic(out, d);
    ASSERT_EQ(out.substr(1), to_string(diagnostic_value(d)));
  }
}

TEST(JsonString, Escapes) {
  std::string out;
  write_string(out, "q\"b\\\b\t\n\f\r\x1b\x01\x1f/\x7f \xe2\x80\x94\xc3\xa9");
  EXPECT_EQ(out, "\"q\\\"b\\\\\\b\\t\\n\\f\\r\\u001b\\u0001\\u001f/\x7f \xe2\x80\x94\xc3\xa9\"");
}

TEST(JsonString, NulByteAndEmpty) {
  std::string out;
  write_string(out, std::string_view("a\0b", 3));
  EXPECT_EQ(out, "\"a\\u0000b\"");
  EXPECT_EQ(to_string(Value("")), "\"\"");
}

// Byte by byte, the plain form of the escaping rules.
std::string reference_string(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Long texts are read in blocks; every byte value at every place in and
// across a block, and runs of escapes at a text's end.
TEST(JsonString, LongTextsMatchTheByteRules) {
  std::string base(70, 'a');
  for (size_t i = 0; i < base.size(); ++i) base[i] = static_cast<char>("plain text, \xc3\xa9 <p>"[i % 16]);
  for (int c = 0; c < 256; ++c) {
    for (size_t at : {size_t{0}, size_t{7}, size_t{15}, size_t{16}, size_t{17}, size_t{31}, size_t{32}, size_t{69}}) {
      std::string text = base;
      text[at] = static_cast<char>(c);
      std::string out = "prefix";
      write_string(out, text);
      ASSERT_EQ(out, "prefix" + reference_string(text)) << c << " at " << at;
      EXPECT_EQ(escaped_size(text), out.size() - 6);
    }
  }
  const std::string dense(40, '"');
  std::string out;
  write_string(out, dense);
  EXPECT_EQ(out, reference_string(dense));
  EXPECT_EQ(escaped_size(std::string_view("\x01\n", 2)), 10u);
  char buffer[16];
  EXPECT_EQ(write_string_at(buffer, "a\"b") - buffer, 6);
  EXPECT_EQ(std::string_view(buffer, 6), "\"a\\\"b\"");
}

// A short text, and the last bytes of a long one, are read in one partial
// block: every length up to two blocks, with one byte of each class at
// every place, and written into room of exactly the measured size.
TEST(JsonString, ShortTextsAndTailsMatchTheByteRules) {
  for (size_t length = 0; length <= 33; ++length) {
    for (size_t at = 0; at <= length; ++at) {
      for (char c : {'"', '\x01', '\n', 'x', '\xc3'}) {
        std::string text(length, 'a');
        if (at < length) text[at] = c;
        const std::string expected = reference_string(text);
        std::string out;
        write_string(out, text);
        ASSERT_EQ(out, expected) << length << " " << at << " " << int(c);
        ASSERT_EQ(escaped_size(text), expected.size());
        std::vector<char> room(expected.size());
        ASSERT_EQ(write_string_at(room.data(), text), room.data() + room.size());
        ASSERT_EQ(std::string_view(room.data(), room.size()), expected);
      }
    }
  }
}

// Quote-dense text, as a JSON file or a page's markup is inside a JSON text:
// blocks mixing quotes, backslashes and line ends with the other escapes and
// plain bytes, in every proportion, each written into room of exactly the
// measured size.
TEST(JsonString, DenseEscapesInEveryMixMatchTheByteRules) {
  const char pieces[] = {'"', '\\', '\n', '\t', '\x01', 'a', ' ', '\xe2', 'n', '\r'};
  uint32_t state = 12345;
  for (int round = 0; round < 3000; ++round) {
    state = state * 1103515245u + 12345u;
    const size_t length = (state >> 8) % 120;
    // Rounds take turns between texts of quotes, line ends and plain bytes
    // only and texts with any escape.
    const size_t kinds = round % 2 == 0 ? 3 : std::size(pieces);
    std::string text;
    for (size_t i = 0; i < length; ++i) {
      state = state * 1103515245u + 12345u;
      const size_t pick = (state >> 16) % (kinds + 4);
      text += pick < kinds ? pieces[round % 2 == 0 ? std::array<size_t, 3>{0, 2, 5}[pick] : pick] : 'x';
    }
    const std::string expected = reference_string(text);
    ASSERT_EQ(escaped_size(text), expected.size()) << round;
    std::vector<char> room(expected.size());
    ASSERT_EQ(write_string_at(room.data(), text), room.data() + room.size()) << round;
    ASSERT_EQ(std::string_view(room.data(), room.size()), expected) << round;
  }
}

TEST(JsonObject, KeysInByteOrderAndReplacedInPlace) {
  Object object;
  object.set("b", uint64_t{1});
  object.set("\xc3\xa9", uint64_t{2});  // a non-ASCII key sorts after every ASCII one
  object.set("ab", uint64_t{3});
  object.set("a", uint64_t{4});
  object.set("B", uint64_t{5});
  object.set("ab", "x");
  EXPECT_EQ(to_string(Value(std::move(object))), "{\"B\":5,\"a\":4,\"ab\":\"x\",\"b\":1,\"\xc3\xa9\":2}");
}

TEST(JsonValue, CompactNesting) {
  Object inner;
  inner.set("t", true);
  inner.set("f", false);
  inner.set("n", nullptr);
  Array array;
  array.push_back(Value(std::move(inner)));
  array.push_back(Value(Array{}));
  array.push_back(Value(Object{}));
  EXPECT_EQ(to_string(Value(std::move(array))), "[{\"f\":false,\"n\":null,\"t\":true},[],{}]");
}

Diagnostic diagnostic(std::optional<std::string> help, std::optional<std::string> suggestion) {
  Diagnostic d;
  d.code_id = Code::VELL0030;
  d.message = "line one\nsaid \"hi\"";
  d.help = std::move(help);
  d.suggestion = std::move(suggestion);
  d.span = Span{12, 15, 3, 5};
  d.severity = Severity::Warning;
  return d;
}

TEST(JsonDiagnostics, ObjectKeysAndNulls) {
  EXPECT_EQ(diagnostics_json({}), "[]");
  EXPECT_EQ(diagnostics_json({diagnostic(std::nullopt, std::nullopt)}),
            "[{\"code\":\"VELL0030\",\"column\":5,\"end\":15,\"help\":null,\"line\":3,"
            "\"message\":\"line one\\nsaid \\\"hi\\\"\",\"severity\":\"warning\",\"start\":12,\"suggestion\":null}]");
}

TEST(JsonDiagnostics, EmptySuggestionAndRawUtf8Help) {
  Diagnostic error = diagnostic("did you mean \xe2\x80\x94 \xe2\x80\xa6", "");
  error.severity = Severity::Error;
  Diagnostic note = diagnostic(std::string(), "btn");
  note.severity = Severity::Note;
  std::string text = diagnostics_json({error, note});
  EXPECT_EQ(text,
            "[{\"code\":\"VELL0030\",\"column\":5,\"end\":15,\"help\":\"did you mean \xe2\x80\x94 \xe2\x80\xa6\","
            "\"line\":3,\"message\":\"line one\\nsaid \\\"hi\\\"\",\"severity\":\"error\",\"start\":12,"
            "\"suggestion\":\"\"},"
            "{\"code\":\"VELL0030\",\"column\":5,\"end\":15,\"help\":\"\",\"line\":3,"
            "\"message\":\"line one\\nsaid \\\"hi\\\"\",\"severity\":\"note\",\"start\":12,\"suggestion\":\"btn\"}]");
  // The streamed array is the single writer applied to each element.
  EXPECT_EQ(text, to_string(diagnostics_value({error, note})));
}

// Each text measured and then written in the finding's room: absent, empty,
// plain, and needing escapes (short, and long enough for whole blocks), in
// every place.
TEST(JsonDiagnostics, TextsInEveryPlaceAsTheValueWriterWritesThem) {
  const std::optional<std::string> texts[] = {
      std::nullopt, "", "btn", "\xe2\x86\x92 plain, past one block \xe2\x80\xa6 and more", "a\"b",
      "long \\ text\twith\x01 escapes across \"blocks\" of sixteen\n"};
  for (const auto& help : texts) {
    for (const auto& suggestion : texts) {
      for (const auto& message : texts) {
        Diagnostic d = diagnostic(help, suggestion);
        d.message = message.value_or("");
        std::string out;
        write_diagnostic(out, d);
        ASSERT_EQ(out, to_string(diagnostic_value(d)));
      }
    }
  }
}

// Room made once for a long list must hold the worst it can be: every byte
// of every text escaped as \u00XX, and the widest numbers; the text written
// there is the one the growing writer writes.
TEST(JsonDiagnostics, RoomMadeOnceHoldsTheWorstCase) {
  const std::string controls(40, '\x01');
  Diagnostic widest = diagnostic(controls, controls);
  widest.message = controls;
  widest.span = Span{UINT64_MAX, UINT64_MAX, UINT32_MAX, UINT32_MAX};
  widest.severity = Severity::Warning;
  const Diagnostic absent = diagnostic(std::nullopt, std::nullopt);
  const DiagnosticList all = {widest, absent, widest};
  std::vector<DiagnosticList> lists = {{widest}, {}, {absent, widest}};
  const size_t bound = diagnostics_bound(lists);
  const std::string expected = diagnostics_json(all);
  ASSERT_LE(expected.size(), bound);
  // Guard bytes past the bound catch a write beyond it.
  std::string room(bound + 16, '#');
  const char* end = write_diagnostics_releasing_at(room.data(), lists, {});
  EXPECT_EQ(std::string_view(room.data(), static_cast<size_t>(end - room.data())), expected);
  EXPECT_EQ(room.substr(bound), std::string(16, '#'));
  for (const DiagnosticList& list : lists) EXPECT_TRUE(list.empty());
}

TEST(JsonDiagnostics, ListsWrittenAsOneWhileLetGo) {
  const Diagnostic error = diagnostic("did you mean `a`?", "a");
  const Diagnostic warning = diagnostic(std::nullopt, std::nullopt);
  std::vector<DiagnosticList> lists = {{}, {error, warning}, {}, {warning}};
  std::string text = "x";
  size_t told = 0;
  write_diagnostics_releasing(text, lists, [&] { ++told; });
  std::string expected = "x";
  write_diagnostics(expected, {error, warning, warning});
  EXPECT_EQ(text, expected);
  EXPECT_EQ(told, 0u);
  for (const DiagnosticList& list : lists) {
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.capacity(), 0u);
  }

  // Past a stretch, the caller is told after each whole one.
  std::vector<DiagnosticList> long_lists(2);
  long_lists[0].assign(kReleasedStretch - 1, warning);
  long_lists[1].assign(kReleasedStretch + 2, error);
  DiagnosticList joined = long_lists[0];
  joined.insert(joined.end(), long_lists[1].begin(), long_lists[1].end());
  std::string long_text;
  write_diagnostics_releasing(long_text, long_lists, [&] { ++told; });
  EXPECT_EQ(told, 2u);
  EXPECT_EQ(long_text, diagnostics_json(joined));
}

}  // namespace
}  // namespace vell::json
