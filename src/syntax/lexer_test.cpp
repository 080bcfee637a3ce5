#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "syntax/lib.h"

namespace vell {
namespace {

using K = TokenKind;
using Toks = std::vector<std::pair<TokenKind, std::string>>;

Toks tokens_of(const Line& line) {
  Toks out;
  for (const Token& t : line.tokens) out.emplace_back(t.kind, t.text);
  return out;
}

// The tokens of a source that is expected to lex into exactly one line.
Toks one_line(std::string_view source) {
  const LexResult r = lex(source);
  EXPECT_EQ(r.lines.size(), 1u) << source;
  return r.lines.empty() ? Toks{} : tokens_of(r.lines[0]);
}

struct TokenCase {
  std::string source;
  Toks tokens;
};

TEST(Lex, TokenKindsAndTexts) {
  const std::vector<TokenCase> cases = {
      {"/", {{K::Route, "/"}}},
      {"btn // x", {{K::Word, "btn"}, {K::Route, "//"}, {K::Word, "x"}}},
      {"3px 2nd", {{K::Word, "3px"}, {K::Word, "2nd"}}},
      {"1.2.3 12 1.5", {{K::Number, "1.2.3"}, {K::Number, "12"}, {K::Number, "1.5"}}},
      {"-5 .5", {{K::Word, "-5"}, {K::Word, ".5"}}},
      {"12,3", {{K::Number, "12"}, {K::Comma, ""}, {K::Number, "3"}}},
      {"a#b", {{K::Word, "a"}, {K::Anchor, "b"}}},
      {"#", {{K::Anchor, ""}}},
      {R"("a\"b\\c\n")", {{K::Str, "a\"b\\c\\n"}}},
      {R"("ends\)", {{K::Str, "ends\\"}}},
      {"{a {b} c}", {{K::Binding, "a {b} c"}}},
      {R"({a == "}"})", {{K::Binding, "a == \"}\""}}},
      {"{ 'x}' }", {{K::Binding, "'x"}, {K::Word, "'"}}},
      {"http:/x", {{K::Word, "http"}, {K::Colon, ""}, {K::Route, "/x"}}},
      {"/a|b", {{K::Route, "/a|b"}}},
      {"link https://x.io/{a}|b c",
       {{K::Word, "link"}, {K::Route, "https://x.io/{a}|b"}, {K::Word, "c"}}},
      {"hello", {{K::Word, "hello"}}},
      {"httpx://a", {{K::Word, "httpx"}, {K::Colon, ""}, {K::Route, "//a"}}},
      {"btn Save >count++ primary",
       {{K::Word, "btn"}, {K::Word, "Save"}, {K::Action, "count++ primary"}}},
      {"btn >", {{K::Word, "btn"}, {K::Action, ""}}},
      {"a=b|c:d,e",
       {{K::Word, "a"},
        {K::Equals, ""},
        {K::Word, "b"},
        {K::Pipe, ""},
        {K::Word, "c"},
        {K::Colon, ""},
        {K::Word, "d"},
        {K::Comma, ""},
        {K::Word, "e"}}},
      {"caf\xc3\xa9 \xe2\x86\x92x", {{K::Word, "caf\xc3\xa9"}, {K::Word, "\xe2\x86\x92x"}}},
      {"a(b)[c]!~;'", {{K::Word, "a(b)[c]!~;'"}}},
  };
  for (const TokenCase& c : cases) EXPECT_EQ(one_line(c.source), c.tokens) << c.source;
}

TEST(Lex, ActionTrimsUnicodeWhiteSpace) {
  EXPECT_EQ(one_line("btn >\xc2\xa0 go \xe3\x80\x80"), (Toks{{K::Word, "btn"}, {K::Action, "go"}}));
}

TEST(Lex, IndentationAndSpans) {
  const LexResult r = lex("page x\n    btn Save\n");
  ASSERT_EQ(r.lines.size(), 2u);
  const Line& l = r.lines[1];
  EXPECT_EQ(l.text, "btn Save");
  EXPECT_EQ(l.indent, 4u);
  EXPECT_EQ(l.line_start, 7u);
  EXPECT_EQ(l.start, 11u);
  EXPECT_EQ(l.number, 2u);
  ASSERT_EQ(l.tokens.size(), 2u);
  EXPECT_EQ(l.tokens[1].span, (Span{15, 19, 2, 9}));
  EXPECT_TRUE(r.diagnostics.empty());
}

// Runs of spaces, words, strings and bindings are scanned several bytes a
// step; the step's last byte, the one after it and a short tail all end
// them where a byte-by-byte scan would.
TEST(Lex, LongRunsEndWhereTheyEnd) {
  for (size_t spaces = 0; spaces <= 20; ++spaces) {
    const std::string source = "x\n" + std::string(spaces, ' ') + "\t y";
    const LexResult r = lex(source);
    ASSERT_EQ(r.lines.size(), 2u) << spaces;
    EXPECT_EQ(r.lines[1].indent, spaces + 3) << spaces;
    ASSERT_EQ(r.diagnostics.size(), 1u) << spaces;
    EXPECT_EQ(r.diagnostics[0].span, (Span{2 + spaces, 3 + spaces, 2, static_cast<uint32_t>(spaces + 1)}));
    EXPECT_EQ(r.lines[1].tokens[0].span.column, spaces + 4) << spaces;
  }
  for (size_t length = 1; length <= 20; ++length) {
    const std::string word(length, 'w');
    EXPECT_EQ(one_line(word + "=" + word + "#a"),
              (Toks{{K::Word, word}, {K::Equals, ""}, {K::Word, word}, {K::Anchor, "a"}}))
        << length;
    const std::string run(length, 'a');
    EXPECT_EQ(one_line("{" + run + " {" + run + "} \"}" + run + "\"}" + run),
              (Toks{{K::Binding, run + " {" + run + "} \"}" + run + "\""}, {K::Word, run}}))
        << length;
    EXPECT_EQ(one_line("\"" + run + "\\\"" + run + "\\\\\"" + run),
              (Toks{{K::Str, run + "\"" + run + "\\"}, {K::Word, run}}))
        << length;
  }
  const std::string unclosed = "p {" + std::string(40, 'a') + " \"}\"";
  const LexResult open = lex(unclosed);
  ASSERT_EQ(open.diagnostics.size(), 1u);
  EXPECT_EQ(open.diagnostics[0].code(), "VELL0003");
  EXPECT_EQ(tokens_of(open.lines[0]).back(), (std::pair<TokenKind, std::string>{K::Binding, std::string(40, 'a') + " \"}\""}));
}

TEST(Lex, CrLfGivesTheSameLinesWithOffsetsCountingCr) {
  const LexResult lf = lex("a b\n  c \"d\"\n");
  const LexResult crlf = lex("a b\r\n  c \"d\"\r\n");
  ASSERT_EQ(lf.lines.size(), 2u);
  ASSERT_EQ(crlf.lines.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(lf.lines[i].text, crlf.lines[i].text);
    EXPECT_EQ(tokens_of(lf.lines[i]), tokens_of(crlf.lines[i]));
    EXPECT_EQ(lf.lines[i].indent, crlf.lines[i].indent);
  }
  EXPECT_EQ(crlf.lines[1].line_start, 5u);
  EXPECT_EQ(crlf.lines[1].tokens[1].span, (Span{9, 12, 2, 5}));
}

TEST(Lex, OneLeadingByteOrderMarkIsSkippedAndStillCounted) {
  const LexResult r = lex("\xEF\xBB\xBFpage x\n  p Hi\n");
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0].text, "page x");
  EXPECT_EQ(r.lines[0].line_start, 0u);
  EXPECT_EQ(r.lines[0].start, 3u);
  EXPECT_EQ(r.lines[0].indent, 0u);
  EXPECT_EQ(r.lines[0].tokens[0].span, (Span{3, 7, 1, 1}));
  EXPECT_EQ(r.lines[1].tokens[0].span.start, 12u);
  EXPECT_TRUE(r.diagnostics.empty());
  // Only one, and only at the very start: anywhere else it stays in the word.
  EXPECT_EQ(lex("\xEF\xBB\xBF\xEF\xBB\xBFpage x").lines[0].tokens[0].text, "\xEF\xBB\xBFpage");
  EXPECT_EQ(lex("page x\n\xEF\xBB\xBFp Hi").lines[1].tokens[0].text, "\xEF\xBB\xBFp");
}

TEST(Lex, OnlyOneCarriageReturnIsDroppedBeforeTheLineFeed) {
  // The remaining CR is trailing white space, so the line still ends at "a".
  const LexResult r = lex("a\r\r\nb");
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0].text, "a");
  EXPECT_TRUE(r.diagnostics.empty());
}

TEST(Lex, BlankAndCommentLinesAreDroppedButCounted) {
  const LexResult r = lex("  \t\n// note\n    // indented note\n\nx\n");
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0].text, "x");
  EXPECT_EQ(r.lines[0].number, 5u);
  EXPECT_TRUE(r.diagnostics.empty());
  EXPECT_TRUE(lex("").lines.empty());
  EXPECT_TRUE(lex("\n\n").lines.empty());
}

TEST(Lex, TabInIndentation) {
  {
    const LexResult r = lex("\tbtn");
    ASSERT_EQ(r.diagnostics.size(), 1u);
    const Diagnostic& d = r.diagnostics[0];
    EXPECT_EQ(d.code(), "VELL0001");
    EXPECT_EQ(d.code_id, Code::VELL0001);
    EXPECT_EQ(d.message, "tabs are not allowed for indentation");
    EXPECT_EQ(d.help, "VELL indentation is spaces only, 2 per level");
    EXPECT_EQ(d.suggestion, "  ");
    EXPECT_EQ(d.severity, Severity::Error);
    EXPECT_EQ(d.span, (Span{0, 1, 1, 1}));
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0].indent, 2u);
    EXPECT_EQ(r.lines[0].tokens[0].span.column, 3u);
  }
  {
    const LexResult r = lex("x\n \t btn");
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_EQ(r.diagnostics[0].span, (Span{3, 4, 2, 2}));
    EXPECT_EQ(r.lines[1].indent, 4u);
    EXPECT_EQ(r.lines[1].tokens[0].span, (Span{5, 8, 2, 5}));
  }
  {
    // One diagnostic per tab, before the line's token diagnostics.
    const LexResult r = lex("\t\tx }");
    ASSERT_EQ(r.diagnostics.size(), 3u);
    EXPECT_EQ(r.diagnostics[0].span.column, 1u);
    EXPECT_EQ(r.diagnostics[1].span.column, 2u);
    EXPECT_EQ(r.diagnostics[2].code(), "VELL0004");
    EXPECT_EQ(r.diagnostics[2].span, (Span{4, 5, 1, 7}));
  }
  // Comment lines and block lines get no tab diagnostics.
  EXPECT_TRUE(lex("\t// c").diagnostics.empty());
  EXPECT_TRUE(lex("js\n\tlet a;").diagnostics.empty());
}

TEST(Lex, UnterminatedString) {
  const LexResult r = lex("  text \"abc\\\" d  ");
  ASSERT_EQ(r.diagnostics.size(), 1u);
  const Diagnostic& d = r.diagnostics[0];
  EXPECT_EQ(d.code(), "VELL0002");
  EXPECT_EQ(d.code_id, Code::VELL0002);
  EXPECT_EQ(d.message, "unterminated string literal");
  EXPECT_EQ(d.help, "add a closing `\"`");
  EXPECT_FALSE(d.suggestion);
  EXPECT_EQ(d.span, (Span{7, 15, 1, 8}));
  ASSERT_EQ(r.lines[0].tokens.size(), 2u);
  EXPECT_EQ(r.lines[0].tokens[1].text, "abc\" d");
  EXPECT_EQ(r.lines[0].tokens[1].span, (Span{7, 15, 1, 8}));
}

TEST(Lex, UnterminatedGroup) {
  const LexResult r = lex("text {x");
  ASSERT_EQ(r.diagnostics.size(), 1u);
  const Diagnostic& d = r.diagnostics[0];
  EXPECT_EQ(d.code(), "VELL0003");
  EXPECT_EQ(d.code_id, Code::VELL0003);
  EXPECT_EQ(d.message, "unterminated `{` group");
  EXPECT_EQ(d.help, "add a closing `}`");
  EXPECT_FALSE(d.suggestion);
  EXPECT_EQ(d.span, (Span{5, 7, 1, 6}));
  EXPECT_EQ(tokens_of(r.lines[0]), (Toks{{K::Word, "text"}, {K::Binding, "x"}}));
  // A quote inside the braces hides the closing brace.
  EXPECT_EQ(lex("{a \"}\"").diagnostics.size(), 1u);
}

TEST(Lex, UnexpectedCharacters) {
  {
    const LexResult r = lex("}");
    ASSERT_EQ(r.diagnostics.size(), 1u);
    const Diagnostic& d = r.diagnostics[0];
    EXPECT_EQ(d.code(), "VELL0004");
    EXPECT_EQ(d.message, "unexpected character `}`");
    EXPECT_FALSE(d.help);
    EXPECT_FALSE(d.suggestion);
    EXPECT_EQ(d.span, (Span{0, 1, 1, 1}));
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_TRUE(r.lines[0].tokens.empty());
  }
  // Control characters stand raw between the backticks; each ends a word.
  for (int b = 0; b < 0x20; ++b) {
    if (b == '\n') continue;
    std::string src = "a";
    src.push_back(static_cast<char>(b));
    src += "b";
    const LexResult r = lex(src);
    ASSERT_EQ(r.diagnostics.size(), 1u) << b;
    EXPECT_EQ(r.diagnostics[0].message, "unexpected character `" + src.substr(1, 1) + "`") << b;
    EXPECT_EQ(r.diagnostics[0].span, (Span{1, 2, 1, 2})) << b;
    EXPECT_EQ(tokens_of(r.lines[0]), (Toks{{K::Word, "a"}, {K::Word, "b"}})) << b;
  }
  {
    const LexResult r = lex("a\tb\x7f");
    ASSERT_EQ(r.diagnostics.size(), 2u);
    EXPECT_EQ(r.diagnostics[0].message, "unexpected character `\t`");
    EXPECT_EQ(r.diagnostics[1].message, "unexpected character `\x7f`");
  }
  {
    // A lone CR inside a line is a control character, not a line end.
    const LexResult r = lex("a\rb");
    ASSERT_EQ(r.lines.size(), 1u);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_EQ(r.diagnostics[0].message, "unexpected character `\r`");
  }
}

TEST(Lex, VerbatimBlocks) {
  const LexResult r = lex("js\n  let a = 1;\n\n  // keep\n    js\nbtn x\n");
  ASSERT_EQ(r.lines.size(), 5u);
  EXPECT_EQ(r.lines[1].text, "let a = 1;");
  EXPECT_TRUE(r.lines[1].tokens.empty());
  EXPECT_EQ(r.lines[2].text, "// keep");
  EXPECT_TRUE(r.lines[2].tokens.empty());
  EXPECT_EQ(r.lines[3].text, "js");
  EXPECT_TRUE(r.lines[3].tokens.empty());
  EXPECT_EQ(r.lines[3].indent, 4u);
  EXPECT_EQ(r.lines[4].text, "btn x");
  EXPECT_EQ(r.lines[4].tokens.size(), 2u);
  // A body line is told apart from a markup line that yields no token.
  for (size_t i = 0; i < r.lines.size(); ++i) EXPECT_EQ(r.lines[i].block, i >= 1 && i <= 3) << i;
  const LexResult stray = lex("}}}\n");
  ASSERT_EQ(stray.lines.size(), 1u);
  EXPECT_TRUE(stray.lines[0].tokens.empty());
  EXPECT_FALSE(stray.lines[0].block);
}

TEST(Lex, BlockOpenerRules) {
  // Nested under a parent, the block takes the opener's width.
  const LexResult r = lex("card\n  raw\n    <b>\n  p x\n");
  ASSERT_EQ(r.lines.size(), 4u);
  EXPECT_TRUE(r.lines[2].tokens.empty());
  EXPECT_EQ(r.lines[3].tokens.size(), 2u);
  // Only the exact word opens a block.
  EXPECT_EQ(lex("Raw\n  a b").lines[1].tokens.size(), 2u);
  EXPECT_EQ(lex("\"js\"\n  a b").lines[1].tokens.size(), 2u);
  EXPECT_EQ(lex("jsx\n  a b").lines[1].tokens.size(), 2u);
  // A comment at the block's width closes it; a new opener can follow at once.
  const LexResult c = lex("raw\n  a\n// c\n  b c\nraw x\n  d e");
  ASSERT_EQ(c.lines.size(), 5u);
  EXPECT_EQ(c.lines[2].tokens.size(), 2u);
  EXPECT_TRUE(c.lines[4].tokens.empty());
}

TEST(Lex, TrailingUnicodeWhiteSpaceIsNotContent) {
  const LexResult r = lex("a \xc2\xa0\xe2\x80\xa8\x0b\x0c\xc2\x85");
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0].text, "a");
  EXPECT_TRUE(r.diagnostics.empty());
}

TEST(Lex, HostileInputNeverCrashes) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  std::string nuls(1000, '\0');
  std::string mixed;
  for (int i = 0; i < 2000; ++i) mixed += every_byte.substr((i * 7) % 256, 13);
  for (const std::string& s : {every_byte, nuls, mixed, std::string("\r"), std::string("\r\r\n\r"),
                               std::string("\xf0\x9f"), std::string("\"\\"), std::string("{{{\"")}) {
    const LexResult r = lex(s);
    for (const Diagnostic& d : r.diagnostics) {
      EXPECT_LE(d.span.start, d.span.end);
      EXPECT_LE(d.span.end, s.size());
    }
    for (const Line& l : r.lines) {
      for (const Token& t : l.tokens) {
        EXPECT_LE(t.span.start, t.span.end);
        EXPECT_LE(t.span.end, s.size());
      }
    }
  }
}

TEST(Lex, MegabyteLinesComplete) {
  const std::string words = [] {
    std::string s;
    while (s.size() < (4u << 20)) s += "word {b} \"s\" #a 12 ";
    return s;
  }();
  EXPECT_GT(lex(words).lines.at(0).tokens.size(), 1000000u);
  EXPECT_EQ(lex(std::string(4u << 20, '{')).diagnostics.size(), 1u);
  EXPECT_EQ(lex("a \"" + std::string(4u << 20, '\\')).diagnostics.size(), 1u);
  EXPECT_EQ(lex(std::string(1u << 16, '}')).diagnostics.size(), 1u << 16);
  EXPECT_EQ(lex(std::string(4u << 20, ' ') + "x").lines.at(0).indent, 4u << 20);
  EXPECT_EQ(lex(std::string(4u << 20, '\n')).lines.size(), 0u);
}

// The parser lexes a long page in ranges; ranges lexed onto one result give
// what one lex gives, the earlier lines' tokens included, wherever the
// texts live (an escaped literal's in the result, the rest in the source).
TEST(LexRange, RangesOntoOneResultAreOneLex) {
  std::string source;
  for (int i = 0; i < 300; ++i) source += "card \"a\\\"b\" x" + std::to_string(i) + " {n}\n  p y\n";
  const LexResult whole = lex(source);
  LexResult parts;
  const size_t cut = source.find("\ncard", source.size() / 2) + 1;
  const uint32_t next = lex_range(source, 0, cut, 1, parts);
  lex_range(source, cut, source.size(), next, parts);
  ASSERT_EQ(parts.lines.size(), whole.lines.size());
  for (size_t i = 0; i < whole.lines.size(); ++i) {
    EXPECT_EQ(tokens_of(parts.lines[i]), tokens_of(whole.lines[i])) << i;
    EXPECT_EQ(parts.lines[i].number, whole.lines[i].number) << i;
  }
  EXPECT_EQ(parts.lines[0].tokens[1].text, "a\"b");
}

// Ranges may also end at any line start, inside a js or raw body, a tabbed
// run or an escaped literal's line: each range lexed onto a result of its
// own from the state the one before left gives the lines, tokens, block
// marks, numbers and findings of one lex.
TEST(LexRange, RangesCutAtAnyLineCarryTheBlockOn) {
  const std::string source =
      "page P\njs\n  let a = 1\n\n    if (a) { b }\np x\ncol\n  raw\n    <b>\n\tp \"q\\\"r\"\n"
      "  // note\n  p }\n    more\njs\n  x\nlast";
  const LexResult whole = lex(source);
  for (size_t at_least : {1u, 7u, 20u, 1000u}) {
    // A deque, as a vector would copy the results as it grows and leave
    // the lines' tokens behind.
    std::deque<LexResult> parts;
    LexState state;
    for (size_t from = 0; from < source.size();) {
      const size_t to = lex_line_end(source, from, at_least);
      lex_range(source, from, to, state, parts.emplace_back());
      from = to;
    }
    std::vector<const Line*> lines;
    std::vector<std::pair<std::string, Span>> found;
    for (const LexResult& part : parts) {
      for (const Line& line : part.lines) lines.push_back(&line);
      for (const Diagnostic& d : part.diagnostics) found.emplace_back(d.code(), d.span);
    }
    ASSERT_EQ(lines.size(), whole.lines.size()) << at_least;
    for (size_t i = 0; i < lines.size(); ++i) {
      const Line& line = whole.lines[i];
      EXPECT_EQ(tokens_of(*lines[i]), tokens_of(line)) << at_least << " " << i;
      EXPECT_EQ(std::tie(lines[i]->text, lines[i]->number, lines[i]->block, lines[i]->indent),
                std::tie(line.text, line.number, line.block, line.indent))
          << at_least << " " << i;
    }
    ASSERT_EQ(found.size(), whole.diagnostics.size()) << at_least;
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].first, whole.diagnostics[i].code()) << at_least << " " << i;
      EXPECT_EQ(found[i].second, whole.diagnostics[i].span) << at_least << " " << i;
    }
  }
  // What the cuts must carry on: a block body, a finding past it.
  EXPECT_TRUE(whole.lines[3].block);
  EXPECT_FALSE(whole.lines[4].block);
  EXPECT_EQ(whole.lines.back().number, 16u);
  EXPECT_GE(whole.diagnostics.size(), 2u);
}

// A reader that asks only which lines hold a finding gets no tab and at
// most one stray character a line; the lines and tokens are the same.
TEST(Lexer, LineFlagsOnlyReportsAStrayLineOnce) {
  const std::string source = "card\n\t\tp }}} x \x01\n  btn \"open\n\tp ok\n";
  LexResult all;
  lex_range(source, 0, source.size(), 1, all);
  LexResult flags;
  flags.line_flags_only = true;
  lex_range(source, 0, source.size(), 1, flags);
  std::vector<std::pair<std::string, uint32_t>> got;
  for (const Diagnostic& d : flags.diagnostics) got.emplace_back(d.code(), d.span.line);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, uint32_t>>{{"VELL0004", 2}, {"VELL0002", 3}}));
  EXPECT_EQ(all.diagnostics.size(), 8u);  // two tabs, four strays, the string, a tab
  ASSERT_EQ(flags.lines.size(), all.lines.size());
  for (size_t i = 0; i < all.lines.size(); ++i) EXPECT_EQ(tokens_of(flags.lines[i]), tokens_of(all.lines[i]));
}

}  // namespace
}  // namespace vell
