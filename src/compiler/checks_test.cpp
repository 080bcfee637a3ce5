/*
 * Feeds small VELL pages to the analyser and holds the findings to their exact message, help, span
 * and severity. Sources are mostly built one page line per literal, and line_span counts from the
 * `page` line as 1, so adding a line to a page moves the expected spans below it. Filtering by
 * code lets a test ignore what else its page provokes, such as the warning for a resource it never
 * renders. Two tests compare the whole list of codes instead, and their pages must raise nothing
 * beyond what is listed. No state passes between tests.
 */
#include "compiler/checks.h"

#include <gtest/gtest.h>

#include <string>

#include "compiler/analysis.h"
#include "compiler/analysis_testing.h"

namespace vell {
namespace {

using testing::line_span;
using testing::messages;
using testing::with_code;

// Spelled out here rather than taken from the compiler's own constant, so a change to the wording
// fails the test.
constexpr std::string_view kDeclareTypeText = "declare it with `type Name {field, other:bool}`";

// The element type `Task` is declared and the type ends in `[]`, so neither of check_resource's
// two type checks has anything to report.
TEST(DocumentResources, DeclaredListTypeIsQuiet) {
  const std::string source =
      "page P\n"
      "type Task {title, done:bool}\n"
      "data tasks:Task[] GET /api/tasks\n"
      "list tasks\n"
      "  text {title}\n";
  const Analysis analysis = analyse_builtin(source);
  EXPECT_TRUE(testing::with_code(analysis, Code::VELL0062).empty());
  EXPECT_TRUE(testing::with_code(analysis, Code::VELL0103).empty());
}

// `Task` is declared, so the undeclared-type check passes and the list-form check fires alone: the
// two are independent.
TEST(DocumentResources, SingleRecordTypeIsACollectionError) {
  const std::string source =
      "page P\n"
      "type Task {title}\n"
      "data tasks:Task GET /api/tasks\n";
  const auto found = with_code(source, Code::VELL0103);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message, "`tasks` is a single `Task`, and a resource is a collection");
  EXPECT_EQ(found[0].help,
            "declare the list and take the first row in a `js` block if the endpoint really "
            "returns one object — that keeps the fetch, the cache and the error state");
  // Put together from the resource's name, a colon, the element type and `[]`, so it can replace
  // the declaration's `tasks:Task` as it stands.
  EXPECT_EQ(found[0].suggestion, "tasks:Task[]");
  EXPECT_EQ(found[0].span, line_span(source, 3));
  // check_resource leaves the severity as the diagnostic was made, unlike finish, which lowers its
  // own findings to Warning.
  EXPECT_EQ(found[0].severity, Severity::Error);
  EXPECT_TRUE(with_code(source, Code::VELL0062).empty());
}

TEST(DocumentResources, UndeclaredTypeGetsTheNearestOrTheDeclareHelp) {
  struct Case {
    std::string types;
    std::string ty;
    std::string help;
  };
  // `Tsk` is one letter short of `Task`, so that name is offered. With no types at all, or only
  // the distant `Zebra`, the fixed help stays. `Tsk[][]` shows that the element type is what
  // remains once both pairs of brackets are gone, since the message still names plain `Tsk`.
  const Case cases[] = {
      {"type Task {title}\n", "Tsk[]", "did you mean `Task`?"},
      {"", "Tsk[]", std::string(kDeclareTypeText)},
      {"type Zebra {a}\n", "Tsk[]", std::string(kDeclareTypeText)},
      {"", "Tsk[][]", std::string(kDeclareTypeText)},
  };
  for (const Case& c : cases) {
    const std::string source = "page P\n" + c.types + "data tasks:" + c.ty + " GET /api/tasks\n";
    const auto found = with_code(source, Code::VELL0062);
    ASSERT_EQ(found.size(), 1u) << source;
    EXPECT_EQ(found[0].message, "`Tsk` is not a declared type") << source;
    EXPECT_EQ(found[0].help, c.help) << source;
    // A near name changes only the help; the suggestion stays unset, as check_resource fills it
    // for the list-form finding alone.
    EXPECT_FALSE(found[0].suggestion) << source;
    // The `data` line is the second of the page, or the third when a type declaration stands
    // before it.
    EXPECT_EQ(found[0].span, line_span(source, c.types.empty() ? 2 : 3)) << source;
  }
}

// `Tsk` is both undeclared and not a list, and check_resource asks in that order. The page renders
// `tasks` because the whole list is compared, and an unrendered resource would add a warning to
// it.
TEST(DocumentResources, UndeclaredSingleTypeGetsBothInOrder) {
  const Analysis analysis =
      analyse_builtin("page P\ndata tasks:Tsk GET /api/tasks\nlist tasks\n  p x\n");
  std::vector<std::string> codes;
  for (const Diagnostic& d : analysis.diagnostics) codes.emplace_back(d.code());
  EXPECT_EQ(codes, (std::vector<std::string>{"VELL0062", "VELL0103"}));
}

// A resource without a type has an empty element type, which skips both type checks. Its method
// and path are still checked, as those calls stand outside that condition.
TEST(DocumentResources, UntypedResourceIsNotJudged) {
  const std::string source = "page P\ndata tasks GET /api/tasks\n";
  EXPECT_TRUE(with_code(source, Code::VELL0062).empty());
  EXPECT_TRUE(with_code(source, Code::VELL0103).empty());
}

TEST(DocumentResources, RequestPathsOfResourceAndMutationAreChecked) {
  const std::string source =
      "page P\n"
      "data feed GET //cdn/feed\n"
      "  add POST\n"
      "list feed\n"
      "  p x\n";
  const auto found = with_code(source, Code::VELL0084);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].message, "`//cdn/feed` is protocol-relative, so it points at another origin");
  EXPECT_EQ(found[0].span, line_span(source, 2));
  EXPECT_EQ(found[1].message, "this request has no path");
  EXPECT_EQ(found[1].span, line_span(source, 3));
}

// The literals are cut at another place than in the compiler but join to the same text. The
// comparison is exact, so the run of spaces has to stay as it is.
constexpr std::string_view kOptimisticHelp =
    "an optimistic mutation applies its body to a row locally, so every"
    "                              field must exist on the row type";

TEST(DocumentMutations, OptimisticBodyNamesFieldsOfTheRow) {
  const std::string head =
      "page P\n"
      "type Task {title, done:bool}\n"
      "data tasks:Task[] GET /api/tasks\n";
  const std::string tail = "list tasks\n  text {title}\n";
  {
    const std::string source = head + "  add POST /api/tasks {title, dne} optimistic\n" + tail;
    const auto found = with_code(source, Code::VELL0063);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].message, "`dne` is not a field of `Task`");
    EXPECT_EQ(found[0].help, "did you mean `done`?");
    EXPECT_FALSE(found[0].suggestion);
    EXPECT_EQ(found[0].span, line_span(source, 4));
  }
  {
    // `optimistic:prepend` is held to the row just as plain `optimistic` is. Findings follow the
    // order of the body, and `title` between the two bad names shows that a good field is passed
    // over without ending the loop.
    const std::string source =
        head + "  add POST /api/tasks {zzz, title, qqq} optimistic:prepend\n" + tail;
    const auto found = with_code(source, Code::VELL0063);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].message, "`zzz` is not a field of `Task`");
    EXPECT_EQ(found[0].help, std::string(kOptimisticHelp));
    EXPECT_EQ(found[1].message, "`qqq` is not a field of `Task`");
  }
  // The same bad field goes unreported without `optimistic`, because check_mutation returns before
  // it looks up the row.
  EXPECT_TRUE(with_code(head + "  add POST /api/tasks {dne}\n" + tail, Code::VELL0063).empty());
  // Without a declared row type there is nothing to hold the body against.
  EXPECT_TRUE(
      with_code("page P\ndata tasks:Tsk[] GET /a\n  add POST /a {dne} optimistic\n", Code::VELL0063)
          .empty());
}

// Two declarations of one type are not merged. Only the fields of the second count, so `done`
// passes and `title` is reported although the first declaration has it.
TEST(DocumentMutations, TheLaterTypeDeclarationIsTheOneChecked) {
  const std::string source =
      "page P\n"
      "type Task {title}\n"
      "type Task {done:bool}\n"
      "data tasks:Task[] GET /api/tasks\n"
      "  add POST /api/tasks {title, done} optimistic\n";
  EXPECT_EQ(messages(with_code(source, Code::VELL0063)),
            (std::vector<std::string>{"`title` is not a field of `Task`"}));
}

TEST(DocumentLinks, TargetsMustBeIdsSomewhereOnThePage) {
  // The target stands before the link, after it, and after a link nested two levels deep. All
  // three pass because links are judged in finish, once every tree has added its ids; judging them
  // during the walk would fail the last two.
  for (const std::string& source : {
           std::string("page P\nsection #pricing\n  p x\nbtn \"Pricing\" #pricing\n"),
           std::string("page P\nbtn \"Pricing\" #pricing\nsection #pricing\n  p x\n"),
           std::string(
               "page P\ncard\n  row\n    link \"Pricing\" #pricing\nsection #pricing\n  p x\n"),
       }) {
    EXPECT_TRUE(with_code(source, Code::VELL0071).empty()) << source;
  }
  {
    const std::string source = "page P\nbtn \"Pricing\" #pricing\nbtn \"Again\" #pricing\n";
    const auto found = with_code(source, Code::VELL0071);
    // Each link gets its own finding, even when two name the same missing id. This page has no
    // ids, so no nearest name is looked for and the plain help is given.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].message, "nothing on this page has the id `pricing`");
    EXPECT_EQ(found[0].help, "add `#pricing` to the section it should scroll to");
    EXPECT_FALSE(found[0].suggestion);
    EXPECT_EQ(found[0].span, line_span(source, 2));
    EXPECT_EQ(found[1].span, line_span(source, 3));
  }
  {
    const std::string source = "page P\nsection #pricing\n  p x\nbtn \"Pricing\" #pricng\n";
    const auto found = with_code(source, Code::VELL0071);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].message, "nothing on this page has the id `pricng`");
    // The id is compared without its `#`, and the sign is put back in the help so that it reads as
    // the page would write it.
    EXPECT_EQ(found[0].help, "did you mean `#pricing`?");
    EXPECT_EQ(found[0].span, line_span(source, 4));
  }
  {
    // An id too far from every name keeps the plain help.
    const auto found =
        with_code("page P\nsection #faq\n  p x\nbtn \"Pricing\" #pricing\n", Code::VELL0071);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].help, "add `#pricing` to the section it should scroll to");
  }
  {
    // An id carried twice stands where it was carried last: `#aa` comes
    // first of the two equally near.
    const auto found = with_code("page P\nsection #ab\n  p x\nsection #aa\n  p y\nsection #ab\n  p z\n"
                                 "link Go #ac\n",
                                 Code::VELL0071);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].help, "did you mean `#aa`?");
  }
}

TEST(DocumentHeadings, EveryH1AfterTheFirstWarns) {
  const std::string source =
      "page P\n"
      "h1 One\n"
      "card\n"
      "  h1 Two\n"
      "  row\n"
      "    h1 Three\n";
  const auto found = with_code(source, Code::VELL0073);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].message, "more than one `h1` on the page");
  EXPECT_EQ(found[0].help, "one `h1` names the page; use `h2` or `h` for sections");
  EXPECT_EQ(found[0].severity, Severity::Warning);
  EXPECT_EQ(found[0].span, line_span(source, 4));
  EXPECT_EQ(found[1].span, line_span(source, 6));
  EXPECT_TRUE(with_code("page P\nh1 Only\n", Code::VELL0073).empty());
}

TEST(DocumentHeadings, AnH1InADefCountsOncePerCall) {
  const std::string called_twice =
      "page P\n"
      "def banner\n"
      "  h1 Hello\n"
      "banner\n"
      "banner\n";
  const auto found = with_code(called_twice, Code::VELL0073);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].span, line_span(called_twice, 3));
  EXPECT_TRUE(with_code("page P\ndef banner\n  h1 Hello\nh1 Page\n", Code::VELL0073).empty());
}

// `tasks` declares `add` but not `zap`. Effects are not part of the node trees, so finish has to
// check their actions itself.
TEST(DocumentEffects, EffectActionsAreChecked) {
  const std::string source =
      "page P\n"
      "data tasks GET /api/tasks\n"
      "  add POST /api/tasks\n"
      "list tasks\n"
      "  p x\n"
      "on mount >tasks.zap\n";
  const auto found = with_code(source, Code::VELL0061);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message, "`tasks` has no mutation `zap`");
  EXPECT_EQ(found[0].span, line_span(source, 6));
}

// The finding carries the span of the whole effect, not of the expression inside the braces. The
// second page has a readable trigger and shows that the check stays silent there.
TEST(DocumentEffects, AnUnreadableTriggerIsReportedAtTheEffect) {
  const std::string source =
      "page P\n"
      "state a=0\n"
      "state x=0\n"
      "p {a} {x}\n"
      "on {a b} >x++\n";
  const auto found = with_code(source, Code::VELL0023);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message, "`a b` is not an expression VELL can read");
  EXPECT_EQ(found[0].help,
            "the expression language covers paths, comparisons, arithmetic and the aggregates "
            "`count`, `sum`, `open`, `done`, `trim`, `lower`, `upper`");
  EXPECT_EQ(found[0].span, line_span(source, 5));
  EXPECT_TRUE(with_code("page P\nstate a=0\np {a}\non {a} >a++\n", Code::VELL0023).empty());
}

// `open` is named only in a button's action and `count` only in a text hole, and either is enough.
// That leaves `draft` as the unused state and `tasks` as the unrendered resource.
TEST(DocumentUnused, StatesAndResourcesDeclaredInVain) {
  const std::string source =
      "page P\n"
      "state draft=\"\"\n"
      "state open=false\n"
      "state count=0\n"
      "data tasks GET /api/tasks\n"
      "btn \"Toggle\" >open = !open\n"
      "p {count}\n";
  const Analysis analysis = analyse_builtin(source);
  const auto states = testing::with_code(analysis, Code::VELL0074);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].message, "`draft` is declared but never used");
  EXPECT_EQ(states[0].help,
            "remove it, or bind it to a control — unused state costs tokens and reads as an "
            "oversight");
  EXPECT_EQ(states[0].severity, Severity::Warning);
  EXPECT_EQ(states[0].span, line_span(source, 2));
  const auto resources = testing::with_code(analysis, Code::VELL0075);
  ASSERT_EQ(resources.size(), 1u);
  EXPECT_EQ(resources[0].message, "`tasks` is fetched but never rendered");
  EXPECT_EQ(resources[0].help, "render it with `list` or `table`, or remove the `data` directive");
  EXPECT_EQ(resources[0].severity, Severity::Warning);
  EXPECT_EQ(resources[0].span, line_span(source, 5));
}

// Here `filter` is read only by the effect's trigger, `tasks` is named only by its action, and
// `draft` is only assigned to. The names in effects must therefore be gathered before finish asks
// which declarations are unused.
TEST(DocumentUnused, AnEffectOrAnAssignmentIsAUse) {
  const std::string source =
      "page P\n"
      "state filter=all|open\n"
      "state draft=\"\"\n"
      "data tasks GET /api/tasks\n"
      "btn \"Clear\" >draft=\"\"\n"
      "on {filter} >tasks.list\n";
  const Analysis analysis = analyse_builtin(source);
  EXPECT_TRUE(testing::with_code(analysis, Code::VELL0074).empty());
  EXPECT_TRUE(testing::with_code(analysis, Code::VELL0075).empty());
}

// Each state has a single reader: `uid` the request path, `count` the initial value of `total`,
// `label` the button's text, and `total` the paragraph. The first two readers sit in declarations,
// which a walk of the trees alone would miss.
TEST(DocumentUnused, WhatTheOutputReadsIsAUse) {
  // A URL placeholder, a binding initial value and a hole of a literal
  // positional are all written into code by the script backends.
  const std::string source =
      "page P\n"
      "state uid=1\n"
      "state count=0\n"
      "state total={count}\n"
      "state label=\"x\"\n"
      "data users GET /api/users/{uid}\n"
      "list users\n"
      "btn \"Save {label}\"\n"
      "p {total}\n";
  const Analysis analysis = analyse_builtin(source);
  EXPECT_TRUE(testing::with_code(analysis, Code::VELL0074).empty());
  EXPECT_TRUE(testing::with_code(analysis, Code::VELL0033).empty());
}

// Type names, field names and ids are searched in the order the page gives
// them: of several equally near, the first declared (or carried) is named,
// for a resource's type, an `of=` type, a body field and a link target alike.
TEST(DocumentPass, EquallyNearCandidatesGoToTheFirstOnThePage) {
  // `Tac` is one letter from both `Tab` and `Taa`, and `Tcc` is two from all three T types. `zx`
  // is one from every field of `Row`, and `ix` one from both ids. In each tie the alphabetically
  // first name is declared later, so a search in sorted order would answer `Taa`, `za` and `ia`
  // and fail.
  const std::string source =
      "page P\n"
      "type Tbb {a}\n"
      "type Tab {a}\n"
      "type Taa {a}\n"
      "type Row {zb, za, zc}\n"
      "state q=\"\"\n"
      "data rows:Tac[] GET /api/rows\n"
      "data more:Row[] GET /api/more\n"
      "  add POST /api/more {zx} optimistic\n"
      "section #ib\n"
      "  list q of=Tcc\n"
      "    text {a}\n"
      "section #ia\n"
      "  btn \"Go\" #ix\n";
  const Analysis analysis = analyse_builtin(source);
  std::vector<std::string> helps;
  // Helps are gathered code by code, not in page order. The two for VELL0062 come out with the
  // resource's type first, as resources are checked on construction, and the `of=` type second, as
  // that is found during the walk.
  for (Code code : {Code::VELL0062, Code::VELL0063, Code::VELL0071}) {
    for (const Diagnostic& d : testing::with_code(analysis, code)) helps.push_back(d.help ? d.help->str() : "");
  }
  const std::vector<std::string> want = {"did you mean `Tab`?", "did you mean `Tbb`?",
                                         "did you mean `zb`?", "did you mean `#ib`?"};
  EXPECT_EQ(helps, want);
}

TEST(DocumentPass, FindingsStandInTheOrderOfThePass) {
  const std::string source =
      "page P\n"
      "state unused=0\n"
      "data ghost:Ghost GET /api/ghost\n"
      "data tasks GET /api/tasks\n"
      "h1 One\n"
      "btn \"Go\" #nowhere\n"
      "section #a\n"
      "  h1 Two\n"
      "section #a\n"
      "  p x\n"
      "list tasks\n"
      "  p x\n"
      "on mount >tasks.zap\n";
  const Analysis analysis = analyse_builtin(source);
  std::vector<std::string> codes;
  for (const Diagnostic& d : analysis.diagnostics) codes.emplace_back(d.code());
  EXPECT_EQ(codes, (std::vector<std::string>{"VELL0062", "VELL0103", "VELL0070", "VELL0071",
                                             "VELL0073", "VELL0061", "VELL0074", "VELL0075"}));
}

}  // namespace
}  // namespace vell
