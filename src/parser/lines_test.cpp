#include "parser/lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "parser/lib.h"

namespace vell {
namespace {

// One construct of a hundred thousand lines, read line by line and given
// back as it is read: the lines held at once stay a couple of stretches'
// worth, however long the piece, and every line is there, in order.
TEST(PieceLines, HoldsAFewStretchesOfALongPiece) {
  std::string source = "col\n";
  for (int i = 0; i < 100000; ++i) source.append("  p x").append(std::to_string(i)).append("\n");
  LexState state;
  DiagnosticList found;
  PieceLines lines;
  lines.start(source, 0, source.size(), &state, &found);
  size_t read = 0;
  size_t most_held = 0;
  for (; lines.has(read); ++read) {
    const Line& line = lines[read];
    ASSERT_EQ(line.number, read + 1);
    if (read > 0) {
      ASSERT_EQ(line.tokens.size(), 2u);
      ASSERT_EQ(line.tokens[1].text, std::string("x").append(std::to_string(read - 1)));
    }
    lines.give_back_before(read);
    most_held = std::max(most_held, lines.held());
  }
  EXPECT_EQ(read, 100001u);
  EXPECT_TRUE(found.empty());
  EXPECT_LE(most_held, 20000u);
  lines.clear(0);
  EXPECT_EQ(lines.held(), 0u);
}

// Through the parser: an element whose children run over many stretches,
// with a js body across the end of one and a stray brace far down, parses
// as it would lexed whole: every child, every body line, the right line.
TEST(PieceLines, AnElementOverManyStretchesParsesWhole) {
  std::string source = "page P\ncol\n";
  for (int i = 0; i < 5000; ++i) source += "  p a\n";  // 30 KB
  source += "  js\n";
  for (int i = 0; i < 4000; ++i) source += "    let x = 1;\n";  // to 90 KB, past the first stretch
  for (int i = 0; i < 30000; ++i) source += "  p b\n";
  source += "  p }\n";
  const ParseResult parsed = parse(source, Registry::builtin());
  ASSERT_EQ(parsed.document.nodes.size(), 1u);
  const Node& col = parsed.document.nodes[0];
  ASSERT_EQ(col.children.size(), 5000u + 1 + 30000 + 1);
  const Node& js = col.children[5000];
  EXPECT_EQ(std::string_view(js.tag), "js");
  ASSERT_EQ(js.lines.size(), 4000u);
  EXPECT_EQ(std::string_view(js.lines.back()), "let x = 1;");
  EXPECT_EQ(std::string_view(col.children.back().tag), "p");
  const uint32_t last_line = 2 + 5000 + 1 + 4000 + 30000 + 1;
  EXPECT_EQ(col.children.back().span.line, last_line);
  const auto stray = std::find_if(parsed.diagnostics.begin(), parsed.diagnostics.end(),
                                  [](const Diagnostic& d) { return d.code() == "VELL0004"; });
  ASSERT_NE(stray, parsed.diagnostics.end());
  EXPECT_EQ(stray->span.line, last_line);
}

}  // namespace
}  // namespace vell
