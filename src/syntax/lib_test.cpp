#include <gtest/gtest.h>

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

  std::vector<Diagnostic> list{owned, fixed};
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
