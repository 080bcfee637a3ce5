#include "codegen/budget.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "codegen/html_nodes.h"
#include "codegen/html_testing.h"

namespace vell {
namespace {

TEST(OutputBudget, SixtyFourBytesPerSourceByteAndSixteenMebibytes) {
  EXPECT_EQ(OutputBudget::for_source(0).limit(), uint64_t{16} << 20);
  EXPECT_EQ(OutputBudget::for_source(1000).limit(), 64000u + (uint64_t{16} << 20));
  const uint64_t most = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(OutputBudget::for_source(most / 2).limit(), most);
  EXPECT_EQ(OutputBudget().limit(), most);
}

TEST(OutputBudget, OnceSpentStaysSpent) {
  OutputBudget budget(10);
  EXPECT_TRUE(budget.fits(10));
  EXPECT_FALSE(budget.exceeded());
  EXPECT_FALSE(budget.fits(11));
  EXPECT_FALSE(budget.fits(0));
  EXPECT_TRUE(budget.exceeded());
}

TEST(OutputBudget, Message) {
  const Diagnostic d = output_too_large("html", 123, Span{0, 6, 1, 1});
  EXPECT_EQ(d.code, "VELL0030");
  EXPECT_EQ(d.severity, Severity::Error);
  EXPECT_EQ(d.message, "`html` backend: the output would exceed 123 bytes");
  EXPECT_FALSE(d.help);
  EXPECT_EQ(d.span, (Span{0, 6, 1, 1}));
}

// A node that repeats a declaration, or one value, thousands of times stops
// within one step of the limit instead of being written whole.
TEST(OutputBudget, TheHtmlRenderingStopsOnceSpent) {
  std::string options = "page P\nstate f=";
  for (int i = 0; i < 4000; ++i) options += (i ? "|v" : "v") + std::to_string(i);
  std::string selects = "col\n";
  for (int i = 0; i < 4000; ++i) selects += "  select f | F\n";
  const std::string value(16000, 'x');
  std::string holes = "p ";
  for (int i = 0; i < 16000; ++i) holes += "{s}";
  const std::pair<std::string, size_t> cases[] = {
      // One select writes some 4000 option lines, the most one step adds.
      {options + "\n" + selects, 200000},
      {"page P\nstate s=\"" + value + "\"\n" + holes + "\n", value.size()},
  };
  for (const auto& [source, step] : cases) {
    const Document d = testing::doc(source);
    std::vector<Diagnostic> diagnostics;
    OutputBudget budget(1 << 20);
    HtmlContext context{d, diagnostics};
    context.budget = &budget;
    std::string out;
    for (const Node& node : d.nodes) append_html_node(context, node, 0, out);
    EXPECT_TRUE(budget.exceeded());
    EXPECT_LE(out.size(), (1u << 20) + step);
  }
}

}  // namespace
}  // namespace vell
