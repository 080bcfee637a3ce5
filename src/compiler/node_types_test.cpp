/*
 * Runs small vell pages through the analysis and checks the type findings (VELL0065) and domain
 * findings (VELL0080) it gives for their expressions: count, message, order and span. Most tests
 * put one fixed block of declarations before a few markup lines, so expected positions are counted
 * from kFirst. The tests go through the places an expression can stand in: attributes, positional
 * arguments, text holes, repeater children and effect triggers. The last one keeps the place fixed
 * and varies the misuse instead. Findings are filtered by code, so other diagnostics from the same
 * page do not disturb the counts.
 */
#include <gtest/gtest.h>

#include <string>

#include "compiler/analysis.h"
#include "compiler/analysis_testing.h"
#include "compiler/types.h"

namespace vell {
namespace {

using testing::line_span;
using testing::messages;
using testing::with_code;

constexpr std::string_view kDeclarations =
    "page P\n"
    "type Todo {title, done:bool}\n"
    "data todos:Todo[] GET /api/todos\n"
    "state n=0\n"
    "state draft=\"\"\n"
    "state on=false\n"
    "state a={n}\n"
    "state filter=all|open|done\n";
// Line of the first element after the declarations.
constexpr uint32_t kFirst = 9;

DiagnosticList type_errors(const std::string& tree) {
  return with_code(std::string(kDeclarations) + tree, Code::VELL0065);
}

// Each row is compiled as a page of its own. An expectation rejects only types known to be wrong,
// so the undeclared `zz` and the derived `a` pass without a VELL0065. `cols` depends on the tag: a
// string is accepted on `table`, where it names columns, while `grid` wants a number. `value` has
// no expectation at all.
TEST(NodeTypes, BoundAttributesMustProduceWhatTheyMean) {
  struct Case {
    std::string line;
    std::string message;  // empty: accepted
    std::string help;
  };
  // The help is fixed per expectation, not built from the attribute, so `hidden` and `strike` also
  // get the text that mentions `disabled`. Both strings repeat those in node_types.cpp and must
  // change with them.
  const std::string boolean_help = "compare it, or negate it: `disabled={!draft.trim()}`";
  const std::string number_help = "give it a number, or a binding that produces one";
  const Case cases[] = {
      {"btn Save disabled={!draft.trim}", "", ""},
      {"btn Save disabled={draft.trim}", "`disabled` takes a boolean, not a string", boolean_help},
      {"btn Save disabled={n}", "`disabled` takes a boolean, not a number", boolean_help},
      {"btn Save hidden={todos}", "`hidden` takes a boolean, not a list", boolean_help},
      {"btn Save required={on}", "", ""},
      {"btn Save loading={todos.count > 0}", "", ""},
      {"btn Save disabled={zz}", "", ""},
      {"btn Save disabled={a}", "", ""},
      {"btn Save readonly={n > 0 && on}", "", ""},
      {"btn Save disabled=true", "", ""},
      {"grid gap={draft}", "`gap` takes a number, not a string", number_help},
      {"grid gap=4", "", ""},
      {"grid cols={n}", "", ""},
      {"grid cols={on}", "`cols` takes a number, not a boolean", number_help},
      {"input q max={todos}", "`max` takes a number, not a list", number_help},
      {"table todos cols={draft}\n  text {title}", "", ""},
      {"progress \"Load\" value={draft}", "", ""},
      {"text strike={draft}", "`strike` takes a boolean, not a string", boolean_help},
  };
  for (const Case& c : cases) {
    const std::string source = std::string(kDeclarations) + c.line + "\n";
    const auto found = with_code(source, Code::VELL0065);
    if (c.message.empty()) {
      EXPECT_TRUE(found.empty()) << c.line;
      continue;
    }
    // An ASSERT, because found[0] is read next; a failure here ends the whole test, so later rows
    // are not tried.
    ASSERT_EQ(found.size(), 1u) << c.line;
    EXPECT_EQ(found[0].message, c.message) << c.line;
    EXPECT_EQ(found[0].help, c.help) << c.line;
    EXPECT_FALSE(found[0].suggestion) << c.line;
    EXPECT_EQ(found[0].span.line, kFirst) << c.line;
    // The finding carries the attribute's span, not the element's, which for these unindented
    // lines would begin at column 1.
    EXPECT_NE(found[0].span.column, 1u) << c.line;
  }
}

// `draft - 1` is reported as bad arithmetic while its type is inferred, yet still yields a number,
// which `disabled` then rejects: two findings, in that order. In the second page `on + 1` also
// yields a number, but `gap` accepts one, so only the inner misuse remains.
TEST(NodeTypes, AnAttributeReportsItsOwnMisuseBeforeItsExpectation) {
  const std::string source = std::string(kDeclarations) + "btn Save disabled={draft - 1}\n";
  const auto found = with_code(source, Code::VELL0065);
  EXPECT_EQ(messages(found),
            (std::vector<std::string>{"cannot do arithmetic on a string",
                                      "`disabled` takes a boolean, not a number"}));
  const auto span_source = std::string(kDeclarations) + "grid gap={on + 1}\n";
  const auto spans = with_code(span_source, Code::VELL0065);
  ASSERT_EQ(spans.size(), 1u);
  const size_t at = span_source.find("gap={on + 1}");
  // "grid " takes five columns, so the attribute starts at column 6, and `gap={on + 1}` is 12
  // bytes long.
  EXPECT_EQ(spans[0].span, (Span{at, at + 12, kFirst, 6}));
}

TEST(NodeTypes, PositionalsTextsAndLinesAreTypedAtTheElement) {
  const std::string source = std::string(kDeclarations) +
                             "card {draft - 1}\n"
                             "p Total {n - draft} of {todos.count}\n"
                             "faq\n"
                             "  Why {on + 1}?\n"
                             "js\n"
                             "  const q = {draft - 1}\n"
                             "raw\n"
                             "  <i>{on + 1}</i>\n";
  const auto found = with_code(source, Code::VELL0065);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].message, "cannot do arithmetic on a string");
  EXPECT_EQ(found[0].span, line_span(source, kFirst));
  EXPECT_EQ(found[1].message, "cannot do arithmetic on a string");
  EXPECT_EQ(found[1].span, line_span(source, kFirst + 1));
  EXPECT_EQ(found[2].message, "cannot add a boolean");
  EXPECT_EQ(found[2].span, line_span(source, kFirst + 2));
}

TEST(NodeTypes, RepeatersPutTheirRowInScope) {
  // Inside the list `title` and `done` are the row's; outside they are unknown.
  EXPECT_EQ(messages(type_errors("list todos\n  text {title - 1}\n  check {done + 1}\n"
                                 "p {title - 1}\n")),
            (std::vector<std::string>{"cannot do arithmetic on a string", "cannot add a boolean"}));
  // `of=` names the row type when the source is no resource.
  EXPECT_EQ(messages(type_errors("list rows of=Todo\n  text {title - 1}\n")),
            (std::vector<std::string>{"cannot do arithmetic on a string"}));
  // An unknown row keeps the enclosing one, a known one replaces it.
  EXPECT_EQ(messages(type_errors("list todos\n  list rows\n    text {title - 1}\n")),
            (std::vector<std::string>{"cannot do arithmetic on a string"}));
  // Neither `rows` nor `Other` is declared and no repeater encloses this one, so `title` has no
  // known type and nothing is reported.
  EXPECT_EQ(messages(type_errors("list rows of=Other\n  text {title - 1}\n")),
            (std::vector<std::string>{}));
  // `title` is a number in the inner list and a string in the outer one. The last line is back
  // under the outer list, so exactly one finding is right: none would mean the inner row leaked
  // out, two that it never replaced the outer.
  EXPECT_EQ(messages(with_code(
                "page P\ntype Todo {title}\ntype Num {title:int}\ndata todos:Todo[] GET /t\n"
                "list todos\n  list more of=Num\n    text {title - 1}\n  text {title - 1}\n",
                Code::VELL0065)),
            (std::vector<std::string>{"cannot do arithmetic on a string"}));
  // Row fields and states are in scope together.
  EXPECT_EQ(messages(type_errors("list todos\n  text {draft - 1}\n  text {done - 1}\n")),
            (std::vector<std::string>{"cannot do arithmetic on a string",
                                      "cannot do arithmetic on a boolean"}));
}

// Triggers belong to the document's effects, not to its node tree, so TypePass::finish types them
// after the walk. `on mount` has no expression to misuse and adds no finding.
TEST(NodeTypes, EffectTriggersAreTyped) {
  const std::string source = std::string(kDeclarations) +
                             "list todos\n  text {title}\n"
                             "p {n} {draft} {on} {a}\n"
                             "on {filter == \"doing\"} >todos.list\n"
                             "on {draft - 1} >todos.list\n"
                             "on mount >todos.list\n";
  const Analysis analysis = analyse_builtin(source);
  const auto domain = testing::with_code(analysis, Code::VELL0080);
  ASSERT_EQ(domain.size(), 1u);
  EXPECT_EQ(domain[0].message, "`filter` can never equal `doing`: it is not in its domain");
  EXPECT_EQ(domain[0].span, line_span(source, kFirst + 3));
  const auto types = testing::with_code(analysis, Code::VELL0065);
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(types[0].span, line_span(source, kFirst + 4));
}

// One impossible comparison for each path through the node pass: a positional argument, an
// attribute and a text hole. `!=` is reported in the same words as `==`, and again only the
// attribute's finding points inside its line.
TEST(NodeTypes, DomainsAreCheckedInEveryBinding) {
  const std::string source = std::string(kDeclarations) +
                             "card {filter == \"x\"}\n"
                             "btn Go disabled={filter != \"y\"}\n"
                             "p {filter == \"z\"}\n";
  const auto found = with_code(source, Code::VELL0080);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].span, line_span(source, kFirst));
  EXPECT_EQ(found[1].message, "`filter` can never equal `y`: it is not in its domain");
  EXPECT_EQ(found[1].span.line, kFirst + 1);
  EXPECT_NE(found[1].span.column, 1u);
  EXPECT_EQ(found[2].span, line_span(source, kFirst + 2));
}

TEST(NodeTypes, EveryTypeMisuseReachesTheAnalysis) {
  const std::string declarations =
      "page P\n"
      "type Todo {title, done:bool, starred:bool}\n"
      "type Note {body}\n"
      "data todos:Todo[] GET /api/todos\n"
      "data notes:Note[] GET /api/notes\n"
      "state n=0\n"
      "state s=\"\"\n"
      "state b=false\n";
  const std::pair<std::string, std::string> cases[] = {
      {"-s", "cannot negate a string"},
      {"b + 1", "cannot add a boolean"},
      {"todos + 1", "cannot add a list"},
      {"n * s", "cannot do arithmetic on a string"},
      {"n == s", "comparing a number with a string is always false"},
      {"b < 1", "cannot order a boolean"},
      {"todos.titel", "`todos` has no field `titel`; the row declares done, starred, title"},
      {"n.lower", "`n` is Num, and `.lower` needs a string"},
      {"b.done", "`b` is Bool, and `.done` filters a list of rows"},
      {"b.count", "`b` is Bool, and `.count` needs a list or a string"},
      {"s.sum", "`s` is Str, and `.sum` needs a number"},
      {"notes.open", "`notes` has no boolean field, so `.open` has no state to filter on"},
      {"todos.done",
       "`todos` has more than one boolean field (done, starred), so `.done` is ambiguous — "
       "filter with `where` instead"},
  };
  for (const auto& [expr, message] : cases) {
    const std::string source = declarations + "card {" + expr + "}\n" +
                               "list todos\n  text {title}\nlist notes\n  text {body}\n"
                               "p {n} {s} {b}\n";
    const auto found = with_code(source, Code::VELL0065);
    // One misuse must give one finding, although inference and the domain check both visit the
    // expression.
    ASSERT_EQ(found.size(), 1u) << expr;
    EXPECT_EQ(found[0].message, message) << expr;
    EXPECT_EQ(found[0].span, line_span(source, 9)) << expr;
    EXPECT_EQ(found[0].severity, Severity::Error) << expr;
  }
}

}  // namespace
}  // namespace vell
