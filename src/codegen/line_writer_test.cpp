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

}  // namespace
}  // namespace vell
