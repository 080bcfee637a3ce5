/*
 * Drives a LineWriter through blocks, lines in pieces, raw text and a byte budget, and compares
 * text, depth, marks and line count with exact values.
 */
#include "codegen/line_writer.h"

#include <gtest/gtest.h>

namespace vell {
namespace {

TEST(LineWriter, IndentsNestedBlocksFromTheStart) {
  LineWriter w;
  w.line("if (a) {");
  {
    LineWriter::Block block(w);
    w.line("if (b) {");
    {
      LineWriter::Block inner(w);
      w.line("run();");
    }
    w.line("}");
    // Still inside the outer block, yet the expected text has a bare line end here: an empty line
    // gets no indentation.
    w.blank();
  }
  w.line("}");
  EXPECT_EQ(w.text(), "if (a) {\n  if (b) {\n    run();\n  }\n\n}\n");
  EXPECT_EQ(w.depth(), 0u);
  EXPECT_EQ(w.current_line(), 6u);
}

TEST(LineWriter, MarksRecordTheLineTheNextWriteStarts) {
  LineWriter w("  ", 1);
  w.mark(3);
  w.line("<div>");
  w.indent(2);
  w.begin() += "<p>";
  w.begin() += "x</p>";  // still the same line: indented once
  w.mark(4);
  w.end();
  w.dedent(5);  // never below zero
  w.raw("a\nb");
  w.mark(7);
  w.raw("c\n");
  w.line("d");
  EXPECT_EQ(w.text(), "  <div>\n      <p>x</p>\na\nbc\nd\n");
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0, 3}, {1, 4}, {3, 7}};
  EXPECT_EQ(w.marks(), expected);
  EXPECT_EQ(w.current_line(), 5u);

  EXPECT_EQ(w.take(), "  <div>\n      <p>x</p>\na\nbc\nd\n");
  EXPECT_EQ(w.text(), "");
  EXPECT_EQ(w.current_line(), 5u);
}

// Past its budget the writer holds nothing, however much more comes; the
// line count goes on.
TEST(LineWriter, DropsEverythingOnceTheBudgetIsSpent) {
  OutputBudget budget(100);
  LineWriter w;
  w.limit_to(budget);
  w.line("0123456789");
  EXPECT_EQ(w.take(), "0123456789\n");
  for (int i = 0; i < 1000; ++i) {
    w.line("0123456789");
    w.raw("a\nb\n");
    EXPECT_LE(w.text().size(), 100u);
  }
  EXPECT_TRUE(w.spent());
  EXPECT_TRUE(budget.exceeded());
  EXPECT_EQ(w.text(), "");
  // One line before the loop plus three per pass: 1 + 1000 * 3.
  EXPECT_EQ(w.current_line(), 3001u);
}

}  // namespace
}  // namespace vell
