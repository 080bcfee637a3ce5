#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/lib.h"

namespace vell {
namespace {

TEST(Codes, TextsFollowTheEnumerationOrder) {
  EXPECT_EQ(code_text(Code::VELL0001), "VELL0001");
  EXPECT_EQ(code_text(static_cast<Code>(13)), "VELL0033");
  EXPECT_EQ(code_text(static_cast<Code>(36)), "VELL0092");
  EXPECT_EQ(code_text(static_cast<Code>(37)), "VELL0093");
  EXPECT_EQ(code_text(static_cast<Code>(46)), "VELL0103");
  EXPECT_EQ(code_text(static_cast<Code>(47)), "VELL0104");
  EXPECT_EQ(code_text(static_cast<Code>(48)), "VELL0102");
  std::set<std::string_view> seen;
  for (size_t i = 0; i < code_count; ++i) {
    const std::string_view t = code_text(static_cast<Code>(i));
    EXPECT_EQ(t.size(), 8u);
    EXPECT_TRUE(t.starts_with("VELL"));
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), code_count);
}

TEST(Codes, DefaultSeverities) {
  EXPECT_EQ(default_severity(Code::VELL0010), Severity::Warning);
  EXPECT_EQ(default_severity(Code::VELL0030), Severity::Error);
  EXPECT_EQ(default_severity(Code::VELL0090), Severity::Note);
  EXPECT_EQ(default_severity(Code::VELL0102), Severity::Warning);
  EXPECT_EQ(default_severity(Code::VELL0073), Severity::Warning);
}

TEST(Codes, SeverityNames) {
  EXPECT_EQ(severity_name(Severity::Error), "error");
  EXPECT_EQ(severity_name(Severity::Warning), "warning");
  EXPECT_EQ(severity_name(Severity::Note), "note");
}

TEST(Diagnostics, Constructors) {
  const Span span{3, 9, 2, 4};
  for (const Diagnostic& d : {diag_owned(Code::VELL0033, "owned", span),
                              diag_static(Code::VELL0033, "owned", span)}) {
    EXPECT_EQ(d.code(), "VELL0033");
    EXPECT_EQ(d.code_id, Code::VELL0033);
    EXPECT_EQ(d.message, "owned");
    EXPECT_EQ(d.span, span);
    EXPECT_EQ(d.severity, Severity::Error);
    EXPECT_FALSE(d.help);
    EXPECT_FALSE(d.suggestion);
  }
  const Diagnostic h = with_help(with_help(diag_static(Code::VELL0102, "m", span), "first"), "second");
  EXPECT_EQ(h.help, "second");
  EXPECT_EQ(h.code(), "VELL0102");
  EXPECT_EQ(h.message, "m");
}

// A constant is borrowed, any other text copied: a copy outlives its source,
// and copies and moves of either kind keep the text.
TEST(Diagnostics, TextsBorrowOnlyConstants) {
  static constexpr std::string_view kConstant = "a help that never changes";
  const Diagnostic fixed = with_fixed_help(diag_fixed(Code::VELL0073, kConstant, Span{}), kConstant);
  EXPECT_EQ(fixed.message.data(), kConstant.data());
  EXPECT_EQ(fixed.help->data(), kConstant.data());

  Diagnostic owned = diag_static(Code::VELL0033, "placeholder", Span{});
  {
    std::string source = "binding refers to `x`, which is not declared";
    owned.message = source;
    owned.help = std::string_view(source).substr(0, 7);
    owned.suggestion = source;
    EXPECT_NE(owned.message.data(), source.data());
    source.assign(source.size(), '#');
  }
  EXPECT_EQ(owned.message, "binding refers to `x`, which is not declared");
  EXPECT_EQ(owned.help, "binding");

  DiagnosticList list{owned, fixed};
  Diagnostic copy = list[0];
  Diagnostic moved = std::move(list[0]);
  list[1] = copy;
  list[0] = fixed;
  const Diagnostic& same = copy;
  copy = same;
  for (const Diagnostic* d : {&copy, &moved, &list[1]}) {
    EXPECT_EQ(d->message, "binding refers to `x`, which is not declared");
    EXPECT_EQ(d->suggestion, owned.suggestion);
  }
  EXPECT_EQ(list[0].message.data(), kConstant.data());
  owned.help.reset();
  owned.message = "";
  EXPECT_TRUE(owned.message.empty());

  // The record holds no text of its own beside these: the code is the member's.
  EXPECT_EQ(copy.code(), "VELL0033");
  EXPECT_LE(sizeof(Diagnostic), 80u);
}

// A pool's texts read as they were made, whatever is done with the pool or
// the copies after: copies share the text, and every text and its copies
// outlive the pool and one another in any order. There are enough of them
// that the later blocks are the large ones a long page's findings take.
TEST(Diagnostics, PooledTextsOutliveTheirPoolAndShareTheirCopies) {
  constexpr size_t n = 200'000;
  const std::string long_text(20'000, 'x');
  DiagnosticList kept;
  std::string expected_last;
  {
    TextPool pool;
    for (size_t i = 0; i < n; ++i) {
      std::string name = "n";
      name += std::to_string(i);
      Diagnostic d =
          diag_text(Code::VELL0033, DiagnosticText::joined(&pool, {"`", name, "` is not declared"}), Span{});
      d.help = DiagnosticText(&pool, name);
      d.suggestion = DiagnosticText::written(&pool, 3, [](char* at) { std::memcpy(at, "abc", 3); });
      kept.push_back(std::move(d));
    }
    kept[7].message = DiagnosticText(&pool, long_text);
    kept.push_back(kept[3]);  // a copy, before the pool goes
    EXPECT_EQ(kept.back().message.data(), kept[3].message.data());
    expected_last = "`n";
    expected_last += std::to_string(n - 1);
    expected_last += "` is not declared";
    EXPECT_TRUE(DiagnosticText(&pool, "").empty());
  }
  // The earlier ones let go first, so their blocks go while later ones stay.
  for (size_t i = 0; i < n * 4 / 5; ++i) {
    if (i != 3 && i != 7) kept[i] = Diagnostic();
  }
  const Diagnostic copy = kept[n - 1];
  kept.erase(kept.begin() + n - 1);
  EXPECT_EQ(copy.message, expected_last);
  EXPECT_EQ(copy.help, std::string_view(expected_last).substr(1, expected_last.find('`', 1) - 1));
  EXPECT_EQ(copy.suggestion, "abc");
  EXPECT_EQ(kept[7].message, long_text);
  EXPECT_EQ(kept[3].message, "`n3` is not declared");
  EXPECT_EQ(kept.back().message, "`n3` is not declared");
  EXPECT_EQ(kept[n * 9 / 10].help, std::string(1, 'n').append(std::to_string(n * 9 / 10)));
  // Without a pool the same calls copy onto the heap.
  EXPECT_EQ(DiagnosticText::joined(nullptr, {"a", "b"}), "ab");
  EXPECT_EQ(DiagnosticText(nullptr, "cd"), "cd");
}

// A help or suggestion that is there but empty is not one that is absent:
// the result writes "" for one and null for the other, after any copy.
TEST(Diagnostics, AnEmptyTextIsNotAMissingOne) {
  Diagnostic d = diag_fixed(Code::VELL0033, "m", Span{});
  d.help = std::string();
  d.suggestion = std::optional<std::string>();
  EXPECT_TRUE(d.help.has_value());
  EXPECT_EQ(d.help, "");
  EXPECT_FALSE(d.suggestion);
  EXPECT_EQ(d.suggestion, std::nullopt);
  const Diagnostic copy = d;
  Diagnostic moved = std::move(d);
  for (const Diagnostic* each : {&copy, static_cast<const Diagnostic*>(&moved)}) {
    EXPECT_TRUE(each->help);
    EXPECT_TRUE(each->help->empty());
    EXPECT_FALSE(each->suggestion);
  }
  moved.suggestion = std::optional<std::string>("  ");
  moved.help = std::nullopt;
  EXPECT_EQ(moved.suggestion, "  ");
  EXPECT_FALSE(moved.help);
  EXPECT_NE(moved.help, copy.help);
}

TEST(Diagnostics, SyntaxErrorPicksTheUnterminatedCode) {
  const Diagnostic s = syntax_error(1, "unterminated string literal", Span{});
  EXPECT_EQ(s.code(), "VELL0002");
  EXPECT_EQ(s.code_id, Code::VELL0002);
  const Diagnostic g = syntax_error(2, "unterminated `{` group", Span{});
  EXPECT_EQ(g.code(), "VELL0003");
  EXPECT_EQ(g.code_id, Code::VELL0003);
  EXPECT_EQ(g.message, "unterminated `{` group");
  EXPECT_FALSE(g.help);
  EXPECT_EQ(static_cast<int>(g.code_id), 2);
}

TEST(Diagnostics, LexerCodeTextsAgreeWithMembers) {
  const LexResult r = lex("\tx \"a\n{b\n}\n");
  ASSERT_EQ(r.diagnostics.size(), 4u);
  for (const Diagnostic& d : r.diagnostics) EXPECT_EQ(d.code(), code_text(d.code_id));
}

}  // namespace
}  // namespace vell
