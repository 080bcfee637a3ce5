// A state or resource is used when any binding reads it, not only when a
// binding starts with it: the backends write only used declarations, so a
// read that is missed here becomes a reference to nothing in their output.
#include <gtest/gtest.h>

#include <string>

#include "compiler/analysis.h"
#include "compiler/analysis_testing.h"

namespace vell {
namespace {

TEST(UnusedReads, EveryNameABindingReadsIsAUse) {
  const std::string sources[] = {
      "page P\nstate a=0\nstate b=0\np {a + b}\n",
      "page P\nstate n=0\nstate m=1\nmetric {n > m}\n",
      "page P\nstate x=false\nstate y=false\nbtn Go disabled={x || y}\n",
      "page P\nstate lead=0\nstate tail=0\nbtn Go {lead - tail}\n",
      "page P\nstate name=\"\"\nbtn Go title=\"Hi {name}\"\n",
      "page P\nstate q=\"\"\nstate who=\"\"\ninput q placeholder=\"{who}, search\" | Search\n",
      "page P\nstate f=0\nstate g=0\non {f + g} >f++\n",
  };
  for (const std::string& source : sources) {
    const Analysis analysis = analyse_builtin(source);
    EXPECT_TRUE(testing::with_code(analysis, Code::VELL0074).empty()) << source;
  }
}

TEST(UnusedReads, AResourceReadAsASecondOperandIsRendered) {
  const std::string source =
      "page P\n"
      "state base=0\n"
      "data tasks GET /api/tasks\n"
      "metric {base + tasks.count}\n";
  EXPECT_TRUE(testing::with_code(source, Code::VELL0075).empty());
}

TEST(UnusedReads, PlainWordsAndHolelessTextsAreNoUse) {
  const std::string sources[] = {
      "page P\nstate name=\"\"\nbtn Go title=\"name\"\n",
      "page P\nstate name=\"\"\nbtn Go title=name\n",
  };
  for (const std::string& source : sources) {
    const auto unused = testing::with_code(source, Code::VELL0074);
    ASSERT_EQ(unused.size(), 1u) << source;
    EXPECT_EQ(unused[0].message, "`name` is declared but never used");
  }
}

}  // namespace
}  // namespace vell
