/*
 * Checks the formatter's text output one line at a time, in the ordinary form and in the canonical
 * one. A case holds an input and its two expected results, and expect_lines runs both through
 * print_source, so the tests reach the token printer by way of the whole formatter. Only the
 * directive ranks are asked for directly. The cases move from spacing between tokens to quoted
 * strings, then to directive lines and lines whose content stays as written.
 */
#include "fmt/tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmt/print.h"

namespace vell {
namespace {

// One element line written by the formatter in both forms.
struct LineCase {
  // Given without its final newline, which expect_lines adds to the input and to both expected
  // results.
  std::string source;
  std::string formatted;
  // In these tests it differs from `formatted` only where a string loses its quotes.
  std::string canonical;
};

void expect_lines(const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    // The source is streamed into the failure message so that a failing row can be told from the
    // others, and EXPECT lets the later rows still run.
    EXPECT_EQ(print_source(c.source + "\n", false).text, c.formatted + "\n") << c.source;
    EXPECT_EQ(print_source(c.source + "\n", true).text, c.canonical + "\n") << c.source;
  }
}

TEST(DirectiveRank, TheNineWordsInOrder) {
  const std::vector<std::string> words = {"page", "type", "data", "state", "store", "on", "route", "auth", "def"};
  // The index is the expected rank, so the order of `words` is itself what is tested.
  for (unsigned i = 0; i < words.size(); ++i) EXPECT_EQ(directive_rank(words[i]), i) << words[i];
  // A rank of 0 for `page` is still a filled optional, so EXPECT_FALSE here means no rank at all,
  // not rank zero.
  for (const char* word : {"Page", "pages", "", "card", "js"}) EXPECT_FALSE(directive_rank(word)) << word;
}

// After a `|` the inner spaces survive and the trailing ones go, and an empty tail still leaves
// one space after the bar.
TEST(PrintTokens, SpacingGlueAndTails) {
  expect_lines({
      {"card   sm    center", "card sm center", "card sm center"},
      {"card w = 2", "card w=2", "card w=2"},
      {"card a : b", "card a:b", "card a:b"},
      {"card x , y", "card x, y", "card x, y"},
      {"btn Save > save ", "btn Save >save", "btn Save >save"},
      {"btn Save >go primary", "btn Save >go primary", "btn Save >go primary"},
      {"card x | a   b  ", "card x | a   b", "card x | a   b"},
      {"card x |", "card x | ", "card x | "},
      {"card #top   /home  {n}", "card #top /home {n}", "card #top /home {n}"},
      {"card {  a + 1  }", "card {a + 1}", "card {a + 1}"},
      // `http`, a colon and a route would read back as one url.
      {"card http : //x.org", "card http: //x.org", "card http: //x.org"},
      {"card https://x.org/a", "card https://x.org/a", "card https://x.org/a"},
      // A route runs to the next space: punctuation after it keeps one.
      {"link a /x = \"\" , b : c", "link a /x =\"\", b:c", "link a /x =\"\", b:c"},
  });
}

TEST(PrintTokens, StringsBareOnlyInCanonicalFormAndOnlyWhenTheyReadBackTheSame) {
  // Three rows lose quotes in canonical form, and in the last of them only `Yes` does, as `Next`
  // comes after an attribute. Literals are split before `b` because a hex escape would take that
  // letter as one more digit.
  expect_lines({
      {"btn \"Save\" primary", "btn \"Save\" primary", "btn Save primary"},
      {"btn \"Add task\"", "btn \"Add task\"", "btn \"Add task\""},
      {"btn \"primary\"", "btn \"primary\"", "btn \"primary\""},
      {"btn \"card\"", "btn \"card\"", "btn \"card\""},
      {"btn \"page\"", "btn \"page\"", "btn \"page\""},
      {"btn \"42\"", "btn \"42\"", "btn \"42\""},
      {"btn \"/home\"", "btn \"/home\"", "btn \"/home\""},
      {"btn \"a#b\"", "btn \"a#b\"", "btn \"a#b\""},
      {"btn \"\"", "btn \"\"", "btn \"\""},
      {"btn \"caf\xC3\xA9\"", "btn \"caf\xC3\xA9\"", "btn caf\xC3\xA9"},
      {"btn \"a\xC2\xA0" "b\"", "btn \"a\xC2\xA0" "b\"", "btn \"a\xC2\xA0" "b\""},
      // Control characters end a word, so such a string keeps its quotes.
      {"btn \"a\x01" "b\"", "btn \"a\x01" "b\"", "btn \"a\x01" "b\""},
      {"btn \"a\x7F" "b\"", "btn \"a\x7F" "b\"", "btn \"a\x7F" "b\""},
      {"input value=\"x\"", "input value=\"x\"", "input value=\"x\""},
      {"btn \"Yes\" target=\"x\" \"Next\"", "btn \"Yes\" target=\"x\" \"Next\"", "btn Yes target=\"x\" \"Next\""},
      // Bare before `=`, it would become an attribute's name.
      {"btn \"x\"=1", "btn \"x\"=1", "btn \"x\"=1"},
      {"btn \"a\\\\b \\\"c\\\"\"", "btn \"a\\\\b \\\"c\\\"\"", "btn \"a\\\\b \\\"c\\\"\""},
  });
}

TEST(PrintDirective, StateTypeAndOthers) {
  // A route keeps the space before `|`, since it would otherwise run on into it. Only the first
  // field list of a `type` survives, which is also the only one parse_type reads.
  expect_lines({
      {"state count = 0", "state count=0", "state count=0"},
      {"state filter = all | open | done", "state filter=all|open|done", "state filter=all|open|done"},
      {"state who = \"Ada\" , x", "state who=\"Ada\" , x", "state who=\"Ada\" , x"},
      {"state to = /a | /b", "state to=/a |/b", "state to=/a |/b"},
      {"type Task {id,title ,  done:bool,}", "type Task {id, title, done:bool}", "type Task {id, title, done:bool}"},
      {"type {a}", "type  {a}", "type  {a}"},
      {"type T", "type T {}", "type T {}"},
      {"type T {a} >x {b}", "type T {a}", "type T {a}"},
      // The name stays as written: the parser reads a string there too.
      {"type \"A\" {a}", "type \"A\" {a}", "type A {a}"},
      {"type \"A b\" {a}", "type \"A b\" {a}", "type \"A b\" {a}"},
      {"page   Home  title = \"Hi\"", "page Home title=\"Hi\"", "page Home title=\"Hi\""},
      {"on mount   >load()", "on mount >load()", "on mount >load()"},
  });
}

TEST(EmitLine, TextTagsAndLinesThatAreNotElements) {
  // On `p` and `img` lines only the gap after the tag shrinks to one space; the rest, quotes
  // included, stays the same in both forms.
  expect_lines({
      {"text Hello   world", "text Hello   world", "text Hello   world"},
      {"text", "text", "text"},
      {"p  \"Hi\"   there w = 2 >go", "p \"Hi\"   there w = 2 >go", "p \"Hi\"   there w = 2 >go"},
      {"img   src=\"/a.png\"  alt = x", "img src=\"/a.png\"  alt = x", "img src=\"/a.png\"  alt = x"},
      {"\"Save\"   now", "\"Save\"   now", "\"Save\"   now"},
      {"{n}   more", "{n}   more", "{n}   more"},
      {"/home   x", "/home   x", "/home   x"},
      // A line the lexer flagged is written as it stands.
      {"btn   \"Save", "btn   \"Save", "btn   \"Save"},
      {"card   {x", "card   {x", "card   {x"},
  });
}

}  // namespace
}  // namespace vell
