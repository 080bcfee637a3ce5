/*
 * Feeds sample replies to sanitize_source and compares the kept text, both drop counts and the
 * fence flag with what each row expects; collect_lines is checked directly on short strings. Each
 * table test loops over its rows and hands them to expect_case, so a new case is usually one more
 * row. The tests share no state and can run in any order.
 */
#include "compiler/sanitize.h"

#include <gtest/gtest.h>

#include <string>

namespace vell {
namespace {

// The counts and the flag default to zero and false, so a row that stops after `text` still
// asserts that no rule or tail line was dropped and no fence was found.
struct Case {
  const char* name;
  std::string source;
  std::string text;
  uint64_t rules = 0;
  uint64_t tail = 0;
  bool fenced = false;
};

// EXPECT rather than ASSERT, so one run shows every field that differs; the row's name in the
// message tells which row of the loop failed.
void expect_case(const Case& c) {
  const Sanitized got = sanitize_source(c.source);
  EXPECT_EQ(got.text, c.text) << c.name;
  EXPECT_EQ(got.rules_dropped, c.rules) << c.name;
  EXPECT_EQ(got.tail_lines_dropped, c.tail) << c.name;
  EXPECT_EQ(got.fenced, c.fenced) << c.name;
}

TEST(Sanitize, Fences) {
  const Case cases[] = {
      {"prose around the fence", "Here you go:\n```vell\npage A\ncard\n```\nEnjoy!\n", "page A\ncard\n", 0, 0,
       true},
      {"no closing fence takes the rest", "Sure.\n```\npage A\ncard\n", "page A\ncard\n", 0, 0, true},
      {"an indented fence counts", "  ```vell\npage A\n  card\n  ```\n", "page A\n  card\n", 0, 0, true},
      {"only the first block", "```\npage A\n```\ntext\n```\npage B\n```\n", "page A\n", 0, 0, true},
      {"fence body is trimmed", "```vell\n\n  page A\ncard  \n\n```", "page A\ncard\n", 0, 0, true},
      {"a rule inside the body goes too", "```\npage A\n---\ncard\n```\n", "page A\ncard\n", 1, 0, true},
      {"a crlf reply", "Here:\r\n```vell\r\npage A\r\ncard\r\n```\r\n", "page A\ncard\n", 0, 0, true},
  };
  for (const Case& c : cases) expect_case(c);
  // Tildes open no fence: the lines stay (the last one goes to the tail rule).
  const Sanitized tildes = sanitize_source("~~~\npage A\ncard\n~~~\n");
  EXPECT_FALSE(tildes.fenced);
  EXPECT_TRUE(tildes.text.starts_with("~~~\npage A\ncard\n")) << tildes.text;
}

TEST(Sanitize, RulesAndLineEnds) {
  const Case cases[] = {
      {"two rules", "page A\n---\ncard\n***\n", "page A\ncard\n", 2},
      {"rules with blanks around", "page A\n  ___  \n*****\ncard\n", "page A\ncard\n", 2},
      {"not rules", "page A\ncard\n  text --\n  text - - -\n  text -*-\n",
       "page A\ncard\n  text --\n  text - - -\n  text -*-\n"},
      {"crlf", "page A\r\ncard\r\n", "page A\ncard\n"},
      {"a lone carriage return stays", "page A\ncard\r\r\n  text a\rb\n", "page A\ncard\r\n  text a\rb\n"},
      {"empty", "", ""},
      {"white space only", " \n\t\n\u00a0\n", ""},
      {"rules only", "---\n***\n", "", 2},
  };
  for (const Case& c : cases) expect_case(c);
}

TEST(Sanitize, TailRule) {
  std::string thirteen = "page A\n";
  // Thirteen remarks against a cap of twelve: numbers 13 down to 2 go, and "Hope this helps 1"
  // stays although it reads like the others.
  for (int i = 1; i <= 13; ++i) thirteen += "Hope this helps " + std::to_string(i) + "\n";
  // The tail count covers the remarks only: two blank lines go along with "Let me know!", yet the
  // row expects 1.
  const Case cases[] = {
      {"a closing remark goes", "page A\ncard\n  text Hi\nHope this helps", "page A\ncard\n  text Hi\n", 0, 1},
      {"and the blank lines before it", "page A\ncard\n\n\nLet me know!\n\n", "page A\ncard\n", 0, 1},
      {"a known tag stays, broken or not", "page A\ncard\n  btn \"Save", "page A\ncard\n  btn \"Save\n"},
      {"a near tag stays", "page A\ncard\nbuton Save", "page A\ncard\nbuton Save\n"},
      {"a directive word stays", "page A\ncard\nstate = = =", "page A\ncard\nstate = = =\n"},
      {"a clean last line stays", "page A\ncard\n  text Hope this helps\n", "page A\ncard\n  text Hope this helps\n"},
      {"a one-line text stays", "Hope this helps", "Hope this helps\n"},
      {"at most twelve lines", thirteen, "page A\nHope this helps 1\n", 0, 12},
  };
  for (const Case& c : cases) expect_case(c);
}

// Host code is verbatim: a fence, a rule or prose inside a js or raw body is
// part of the page, and taking it for debris would lose the page around it.
TEST(Sanitize, BlockBodiesAreNeverDebris) {
  // The backtick line is indented inside the js body, so in the fenced reply the block has to run
  // on to the closing fence at the margin. The page has no final newline, which is why the
  // expected text is `page + "\n"`.
  const std::string page = "page A\n\nbtnn Save\n\njs\n  const s = `\n  ```\n  `;";
  const Case cases[] = {
      {"a fence inside a template literal", page, page + "\n"},
      {"the same page in a fenced reply", "Here:\n```vell\n" + page + "\n```\nDone.", page + "\n", 0, 0, true},
      {"a rule inside a raw body", "page A\nraw html\n  ---\n  <hr>\n", "page A\nraw html\n  ---\n  <hr>\n"},
      {"prose at the end of a js body", "page A\njs\n  Hope this helps", "page A\njs\n  Hope this helps\n"},
      {"deep in a body", "page A\njs\n  a\n\n    b\n  // c\n  Hope this helps", "page A\njs\n  a\n\n    b\n  // c\n  Hope this helps\n"},
      // A line at the margin closes the body.
      {"prose after a body", "page A\njs\n  x\ncard\nHope this helps", "page A\njs\n  x\ncard\n", 0, 1},
  };
  for (const Case& c : cases) expect_case(c);
}

TEST(CollectLines, Splitting) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(collect_lines(""), Lines{});
  EXPECT_EQ(collect_lines("a\n"), Lines{"a"});
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(collect_lines("a\r\n\nb"), (Lines{"a", "", "b"}));
  // Just one "\r" goes, and only before a "\n": "a\r\r\n" keeps one, and the unfinished last line
  // "b\r" keeps its own.
  EXPECT_EQ(collect_lines("a\r\r\nb\r"), (Lines{"a\r", "b\r"}));
}

}  // namespace
}  // namespace vell
