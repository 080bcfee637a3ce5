#include <gtest/gtest.h>

#include <set>
#include <string>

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
    EXPECT_EQ(d.code, "VELL0033");
    EXPECT_EQ(d.code_id, Code::VELL0033);
    EXPECT_EQ(d.message, "owned");
    EXPECT_EQ(d.span, span);
    EXPECT_EQ(d.severity, Severity::Error);
    EXPECT_FALSE(d.help);
    EXPECT_FALSE(d.suggestion);
  }
  const Diagnostic h = with_help(with_help(diag_static(Code::VELL0102, "m", span), "first"), "second");
  EXPECT_EQ(h.help, "second");
  EXPECT_EQ(h.code, "VELL0102");
  EXPECT_EQ(h.message, "m");
}

TEST(Diagnostics, SyntaxErrorPicksTheUnterminatedCode) {
  const Diagnostic s = syntax_error(1, "unterminated string literal", Span{});
  EXPECT_EQ(s.code, "VELL0002");
  EXPECT_EQ(s.code_id, Code::VELL0002);
  const Diagnostic g = syntax_error(2, "unterminated `{` group", Span{});
  EXPECT_EQ(g.code, "VELL0003");
  EXPECT_EQ(g.code_id, Code::VELL0003);
  EXPECT_EQ(g.message, "unterminated `{` group");
  EXPECT_FALSE(g.help);
  EXPECT_EQ(static_cast<int>(g.code_id), 2);
}

TEST(Diagnostics, LexerCodeTextsAgreeWithMembers) {
  const LexResult r = lex("\tx \"a\n{b\n}\n");
  ASSERT_EQ(r.diagnostics.size(), 4u);
  for (const Diagnostic& d : r.diagnostics) EXPECT_EQ(d.code, code_text(d.code_id));
}

}  // namespace
}  // namespace vell
