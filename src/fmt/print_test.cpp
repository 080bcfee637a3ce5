#include "fmt/print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace vell {
namespace {

using namespace std::string_literals;

struct Case {
  std::string source;
  std::string expected;
};

void expect_printed(const std::vector<Case>& cases, bool canonical) {
  for (const Case& c : cases) {
    const Printed printed = print_source(c.source, canonical);
    EXPECT_EQ(printed.text, c.expected) << c.source;
    EXPECT_EQ(printed.changed, printed.text != c.source) << c.source;
    EXPECT_EQ(print_source(printed.text, canonical).text, printed.text) << "again: " << c.source;
  }
}

TEST(PrintSource, EmptyAndBlankSources) {
  const Printed empty = print_source("", false);
  EXPECT_EQ(empty.text, "");
  EXPECT_FALSE(empty.changed);
  const Printed blank = print_source("\n  \n\n", false);
  EXPECT_EQ(blank.text, "");
  EXPECT_TRUE(blank.changed);
  EXPECT_FALSE(print_source("card\n", false).changed);
}

TEST(PrintSource, LineEndsBlankLinesAndSeparators) {
  expect_printed({
      {"card\r\n  p Hi\r\n", "card\n  p Hi\n"},
      {"card", "card\n"},
      {"\n\n// a\n  // b\ncard\n", "// a\n\n// b\ncard\n"},
      {"page A\nstate n=0\ncard\n  text Hi\n", "page A\nstate n=0\n\ncard\n  text Hi\n"},
      {"card\n  text A\ncard\n  text B\ncard\n", "card\n  text A\n\ncard\n  text B\ncard\n"},
      {"page A\n// body\ncard\n", "page A\n\n// body\ncard\n"},
      {"page A\n\n\n// body\n\ncard\n", "page A\n\n// body\n\ncard\n"},
      {"card\n  p\n    // last\n", "card\n  p\n// last\n"},
      {"card\n\n\n\ncard\n\n\n", "card\n\ncard\n"},
      {"card\n  p\n\n\n  // under\n  p\n", "card\n  p\n\n  // under\n  p\n"},
  }, false);
}

TEST(PrintSource, NestingBlocksAndContent) {
  expect_printed({
      {"card\n   p\n      text x\n   p\n", "card\n  p\n    text x\n  p\n"},
      {"js\n    a\n      b\n\n\n    c\n", "js\n  a\n    b\n\n  c\n"},
      {"card\n js\n   // kept\n     x\n", "card\n  js\n    // kept\n      x\n"},
      {"raw   html\n    <b>\n  x\n", "raw html\n  <b>\n  x\n"},
      // The parser measures every body line from the first one.
      {"js\n    a\n  b\n    c\n", "js\n  a\n  b\n  c\n"},
      {"faq\n  Can I? | Yes\n      more\n  Why | So\n", "faq\n  Can I? | Yes\n      more\n  Why | So\n"},
      {"card\n    tier Pro\n     a\n       b\n", "card\n  tier Pro\n    a\n      b\n"},
      // Inside content nothing opens a block of its own.
      {"faq\n  js\n      x\n", "faq\n  js\n      x\n"},
  }, false);
  expect_printed({
      {"js\n  a\n\n  b\n// c\n  d\n", "js\n  a\n  b\n  d\n"},
  }, true);
}

TEST(PrintSource, LinesIndentedUnderNothingKeepAnIndentation) {
  // The parser sets such a run aside as unexpected indentation; printed at
  // the margin it would become elements.
  expect_printed({
      {"    card\n      p\n  q\npage A\n", "  card\n    p\n  q\npage A\n"},
  }, false);
  expect_printed({
      {"  x\ncard\npage A\n", "  x\npage A\ncard\n"},
  }, true);
}

TEST(PrintSource, CommentsStayOutOfBlocks) {
  // A comment ends the block above it; indented like the line after it, it
  // would become a line of the block.
  expect_printed({
      {"js\n  a\n// c\n  b\n", "js\n  a\n// c\n  b\n"},
      {"card\n  js\n    a\n  // c\n    b\n  p\n", "card\n  js\n    a\n  // c\n    b\n  p\n"},
  }, false);
}

TEST(PrintSource, ShallowBlockInsideContentKeepsItsBody) {
  // `js` shallower than the first content line takes the column between the
  // faq and its lines, so that the line under it stays in its block.
  expect_printed({
      {"faq\n    a\n  js\n   }\n", "faq\n  a\n js\n  }\n"},
  }, false);
  // Bytes that start no token, such as a NUL, do not hide the word that
  // opens the block: moved deeper, the line would let go of its body.
  for (const bool canonical : {false, true}) {
    expect_printed({
        {"faq\n  }\n \x00raw\n  //"s, "faq\n  }\n \x00raw\n  //\n"s},
        {"faq\n  a\n }js\n  b\n"s, "faq\n  a\n }js\n  b\n"s},
    }, canonical);
  }
}

TEST(PrintSource, TabIndentationIsMendedInOnePass) {
  expect_printed({
      {"card\n\tbtn   Save\n", "card\n  btn Save\n"},
      {"card\n\tbtn   \"Save\n", "card\n  btn   \"Save\n"},
  }, false);
  EXPECT_EQ(print_source("card\n\tp x\n", false).diagnostics.size(), 1u);
}

TEST(PrintSource, MutationColumns) {
  expect_printed({
      {"data tasks GET /api/tasks\n"
       "  add POST /api/tasks {title} optimistic:prepend\n"
       "  save PATCH /api/tasks/{id} {done} optimistic\n"
       "  drop DELETE /api/tasks/{id} optimistic\n",
       "data tasks GET /api/tasks\n"
       "  add  POST   /api/tasks      {title} optimistic:prepend\n"
       "  save PATCH  /api/tasks/{id} {done}  optimistic\n"
       "  drop DELETE /api/tasks/{id}         optimistic\n"},
      {"data x GET /a\n  drop DELETE /api/x optimistic\n", "data x GET /a\n  drop DELETE /api/x  optimistic\n"},
      {"data x GET /a\n  add POST /x\n", "data x GET /a\n  add POST /x\n"},
      // Widths count characters, not bytes.
      {"data x GET /a\n  \xC3\xBC" "ber POST /x {a}\n  abcde PUT /y {b}\n",
       "data x GET /a\n  \xC3\xBC" "ber  POST /x {a}\n  abcde PUT  /y {b}\n"},
      // One row without a method: the run goes through the token writer.
      {"data x GET /a\n  add   POST /x\n  drop   /y\n", "data x GET /a\n  add POST /x\n  drop /y\n"},
      // A row whose first token is not its name, or whose colon does not
      // join two pieces of the rest, is not reordered.
      {"data x GET /a\n  \"add\" POST   /x\n", "data x GET /a\n  \"add\" POST   /x\n"},
      {"data x GET /a\n  add POST optimistic {a} : x /y\n", "data x GET /a\n  add POST optimistic {a}:x /y\n"},
      {"data x GET /a\n  add POST /x a /y : b\n", "data x GET /a\n  add POST /x a /y :b\n"},
      {"card\n  data\n    btn {x} POST /a\n", "card\n  data\n    btn {x} POST /a\n"},
  }, false);
  expect_printed({
      {"data x GET /a\n  drop DELETE /api/x optimistic\n", "data x GET /a\n  drop DELETE /api/x optimistic\n"},
  }, true);
}

// One long cell would pad every other row of its run to its width, so the
// printed text could be the square of the source: past eight times the
// run's own text in padding, the run is printed as written. A long name
// among a hand-written run's short ones is still aligned.
TEST(PrintSource, AMutationRunPaddedPastItsBoundIsNotAligned) {
  const std::string long_name(200, 'm');
  std::string rows;
  for (int i = 0; i < 20; ++i) rows += "  m POST   /x\n";
  std::string want;
  for (int i = 0; i < 20; ++i) want += "  m POST /x\n";
  expect_printed({{"data x GET /a\n  " + long_name + " POST /x\n" + rows,
                   "data x GET /a\n  " + long_name + " POST /x\n" + want}},
                 false);
  const std::string name(30, 'n');
  std::string short_rows;
  std::string aligned;
  for (int i = 0; i < 10; ++i) {
    short_rows += "  m POST /x\n";
    aligned += "  m" + std::string(29, ' ') + " POST /x\n";
  }
  expect_printed({{"data x GET /a\n  " + name + " POST /x\n" + short_rows,
                   "data x GET /a\n  " + name + " POST /x\n" + aligned}},
                 false);
}

TEST(PrintSource, CanonicalOrder) {
  expect_printed({
      {"card\npage A\nstate x=1\ntype T {a}\n", "page A\ntype T {a}\nstate x=1\ncard\n"},
      {"def d\n  p\nstate b=2\n// c\n\nauth x\nstate a=1\nroute r\non mount >x\nstore s=1\ndata r GET /a\n  add POST /b\n"
       "type T\npage P\n",
       "page P\ntype T {}\ndata r GET /a\n  add POST /b\nstate b=2\nstate a=1\nstore s=1\non mount >x\nroute r\n"
       "auth x\ndef d\n  p\n"},
      {"card\n  state x = 1\np\n", "card\n  state x=1\np\n"},
      // Indented, a directive word is a tag or a mutation name: every token counts.
      {"data r GET /a\n  type  /x >go\n", "data r GET /a\n  type /x >go\n"},
  }, true);
}

TEST(PrintSource, ByteOrderMark) {
  // The lexer reads past a mark at the very start only; a line that begins
  // with one and comes to stand first keeps a mark in front of it.
  const std::string m = "\xEF\xBB\xBF";
  expect_printed({
      {m + "card\n", m + "card\n"},
      {m + "// c\ncard\n", m + "// c\n\ncard\n"},
      {"\n" + m + "// e\n", m + m + "// e\n"},
  }, false);
  expect_printed({
      {m + "card\n", "card\n"},
      {"card\n" + m + "page x\npage A\n", "page A\ncard\n" + m + "page x\n"},
      {"page A\n" + m + "x\n", "page A\n" + m + "x\n"},
      {"// c\n" + m + "// e\n", m + m + "// e\n"},
  }, true);
}

TEST(PrintSource, DiagnosticsAreTheLexers) {
  const Printed printed = print_source("card\n\tbtn \"x\n  p }\n", true);
  ASSERT_EQ(printed.diagnostics.size(), 3u);
  EXPECT_EQ(printed.diagnostics[0].code(), "VELL0001");
  EXPECT_EQ(printed.diagnostics[1].code(), "VELL0002");
  EXPECT_EQ(printed.diagnostics[2].code(), "VELL0004");
  EXPECT_EQ(printed.text, "card\n  btn \"x\n  p }\n");
}

// A long page is lexed and printed a piece at a time. Cut at every line at
// the margin, each piece as small as it can be, a source prints exactly as in
// one piece: the comments held for the line after them, the separator, the
// mutation runs, the hoisted groups and the lexer's findings all cross the
// cuts.
void expect_same_in_pieces(const std::string& source, const std::string& name) {
  for (const bool canonical : {false, true}) {
    const Printed whole = print_source(source, canonical, std::numeric_limits<size_t>::max());
    const Printed cut = print_source(source, canonical, 1);
    EXPECT_EQ(cut.text, whole.text) << name << (canonical ? " (canonical)" : " (format)");
    // The text alone, its findings let go as it goes, prints the same.
    EXPECT_EQ(print_text(source, canonical, 1), whole.text) << name;
    EXPECT_EQ(print_text(source, canonical, std::numeric_limits<size_t>::max()), whole.text) << name;
    EXPECT_EQ(cut.changed, whole.changed) << name;
    ASSERT_EQ(cut.diagnostics.size(), whole.diagnostics.size()) << name;
    for (size_t i = 0; i < cut.diagnostics.size(); ++i) {
      EXPECT_EQ(cut.diagnostics[i].code(), whole.diagnostics[i].code()) << name;
      EXPECT_EQ(cut.diagnostics[i].span, whole.diagnostics[i].span) << name;
    }
  }
}

TEST(PrintSource, PiecesPrintAsOneSource) {
  const std::string m = "\xEF\xBB\xBF";
  const std::vector<std::string> sources = {
      m + "// lead\n  x\n    y\npage A\n// before the body\n\ncard\n  p \"open\n// c\nstate s = 1\n",
      "data r GET /a\n  add POST /x {a} optimistic\n// between\n  drop DELETE /api/x/{id}\nbtn   Go\n",
      "card\n  js\n    a\n// c\n    b\ntext  x\n\n\n\ntype T {a ,b}\n\tp x\nroute r\n// end\n\n",
      "faq\n    a | b\n  c\nraw html\n  <b>\n    <i>\non mount >x\ncard\n\n  // under\n  p\ndef d\n  p\n",
      "card\n  p }}} x \x01\n\t\tbtn } Go\n  p  \"open\n\t  text  a\n",
  };
  for (size_t i = 0; i < sources.size(); ++i) expect_same_in_pieces(sources[i], "source " + std::to_string(i));
  namespace fs = std::filesystem;
  size_t pages = 0;
  for (const char* folder : {"examples", "tests/fixtures", "tests/html/corpus", "fuzz/seeds", "fuzz/regressions"}) {
    const fs::path dir = fs::path(VELL_SOURCE_DIR) / folder;
    if (!fs::is_directory(dir)) continue;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".vell") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      expect_same_in_pieces({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()},
                            entry.path().string());
      ++pages;
    }
  }
  EXPECT_GT(pages, 0u);
}

}  // namespace
}  // namespace vell
