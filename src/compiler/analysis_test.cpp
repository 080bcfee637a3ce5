#include "compiler/analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/analysis_testing.h"

namespace vell {
namespace {

using testing::listing;

TEST(Analyse, AnEmptySourceStillRunsEveryStage) {
  const Analysis analysis = analyse_builtin("");
  EXPECT_EQ(listing(analysis), (std::vector<std::string>{"VELL0041 file has no `page` directive"}));
  EXPECT_TRUE(analysis.document.nodes.empty());
}

TEST(Analyse, TheDocumentIsTheExpandedOne) {
  const Analysis analysis = analyse_builtin("page P\ndef pair\n  p One\n  p Two\npair\n");
  ASSERT_EQ(analysis.document.nodes.size(), 2u);
  EXPECT_EQ(analysis.document.nodes[0].tag, "p");
  EXPECT_EQ(analysis.document.defs.size(), 1u);
}

// Whole documents and every finding they give, in the order the stages ran:
// parser, expansion, name pass, document pass, type pass.
TEST(Analyse, FindingsStandInStageOrder) {
  struct Case {
    std::string name;
    std::string source;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"parser, names, types",
       "page P\n"
       "state s=\"\"\n"
       "box\n"
       "p {cuont}\n"
       "p {s - 1}\n",
       {"VELL0030 unknown tag `box`", "VELL0033 binding refers to `cuont`, which is not declared",
        "VELL0065 cannot do arithmetic on a string"}},
      {"expansion, document pass, types",
       "page Board\n"
       "type Task {title, done:bool}\n"
       "data tasks:Task[] GET /api/tasks\n"
       "  add POST /api/tasks {title, dne} optimistic\n"
       "state draft=\"\"\n"
       "state view=list|board\n"
       "def item label\n"
       "  text {label}\n"
       "item\n"
       "list tasks where={draft}\n"
       "  text {title}\n"
       "  btn \"Done\" disabled={title} >tasks.add {title: draft}\n"
       "select {view} | View\n"
       "p {view == \"grid\"}\n",
       {"VELL0094 `item` takes 1 argument, but 0 were given",
        "VELL0063 `dne` is not a field of `Task`",
        "VELL0065 `disabled` takes a boolean, not a string",
        "VELL0080 `view` can never equal `grid`: it is not in its domain"}},
      {"node checks, names, ids, headings, unused, types",
       "page P\n"
       "state n=0\n"
       "state s=\"\"\n"
       "btn\n"
       "p {m}\n"
       "section #x\n"
       "  h1 A\n"
       "section #x\n"
       "  h1 B\n"
       "grid gap={s}\n",
       {"VELL0050 `btn` has no accessible name",
        "VELL0033 binding refers to `m`, which is not declared",
        "VELL0070 `#x` is used more than once", "VELL0073 more than one `h1` on the page",
        "VELL0074 `n` is declared but never used", "VELL0065 `gap` takes a number, not a string"}},
      {"effects",
       "page P\n"
       "state filter=all|open\n"
       "data tasks GET /api/tasks\n"
       "list tasks\n"
       "  p x\n"
       "on {filtr == \"x\"} >tasks.zap\n"
       "on {a b} >tasks.list\n",
       {"VELL0033 effect trigger refers to `filtr`, which is not declared",
        "VELL0033 effect trigger refers to `a`, which is not declared",
        "VELL0061 `tasks` has no mutation `zap`",
        "VELL0023 `a b` is not an expression VELL can read",
        "VELL0074 `filter` is declared but never used"}},
      {"resources and links",
       "page P\n"
       "data one:One GET /api/one\n"
       "data feed GET //cdn/feed\n"
       "btn \"Up\" #top\n"
       "list feed\n"
       "list rows\n"
       "  p x\n",
       {"VELL0062 `One` is not a declared type",
        "VELL0103 `one` is a single `One`, and a resource is a collection",
        "VELL0084 `//cdn/feed` is protocol-relative, so it points at another origin",
        "VELL0072 `list` has no item template, so it renders nothing",
        "VELL0104 `list` iterates `rows`, which is not a resource, so its row type is unknown",
        "VELL0071 nothing on this page has the id `top`",
        "VELL0075 `one` is fetched but never rendered"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listing(analyse_builtin(c.source)), c.expected) << c.name;
  }
}

TEST(Analyse, TheRegistryGivenDecides) {
  const std::string source = "page P\nstate n=0\nlist rows\np {n}\n";
  EXPECT_EQ(listing(analyse(source, Registry::core())),
            (std::vector<std::string>{
                "VELL0091 `state` is an app-level construct, and this document is being compiled "
                "at the core level",
                "VELL0030 unknown tag `list`",
                "VELL0072 `list` has no item template, so it renders nothing"}));
  EXPECT_EQ(listing(analyse(source, Registry::builtin())),
            (std::vector<std::string>{
                "VELL0104 `list` iterates `rows`, which is not a resource, so its row type is "
                "unknown",
                "VELL0072 `list` has no item template, so it renders nothing"}));
}

TEST(Analyse, CodeTextsAgreeWithTheirMembers) {
  const Analysis analysis = analyse_builtin(
      "box\nstate s=\"\"\np {zz} {s - 1}\nsection #a\nsection #a\non {a b} >s = 1\n");
  ASSERT_FALSE(analysis.diagnostics.empty());
  for (const Diagnostic& d : analysis.diagnostics) EXPECT_EQ(d.code, code_text(d.code_id));
}

}  // namespace
}  // namespace vell
