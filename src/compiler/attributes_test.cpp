/*
 * Runs short documents through the whole analysis and compares the codes, messages, help texts and
 * spans that come back. Most tests filter the findings to one code with with_code, so that other
 * checks cannot disturb them. Table-driven tests set each variant into a fixed frame of page,
 * type, state and data lines, and the line numbers they expect depend on that frame. The walk
 * tests at the end compare several codes at once, because the order of findings is their subject.
 */
#include "compiler/attributes.h"

#include <gtest/gtest.h>

#include <string>

#include "compiler/analysis.h"
#include "compiler/analysis_testing.h"
#include "parser/lib.h"

namespace vell {
namespace {

using testing::line_span;
using testing::messages;
using testing::with_code;

// The span of the attribute `text` on line `number`: from its name to the
// end of its value.
Span attr_span(std::string_view source, uint32_t number, std::string_view text) {
  // The search starts at the line, so the same text further up cannot match, but `text` must occur
  // on that line. In `grid gap=4 gap=6` the text `gap=6` stands 11 characters in, which gives
  // column 12.
  const Span line = line_span(source, number);
  const size_t at = source.find(text, line.start);
  return Span{at, at + text.size(), number, static_cast<uint32_t>(line.column + (at - line.start))};
}

TEST(AttributeIds, ARepeatedIdIsReportedAtEveryLaterElement) {
  const std::string source =
      "page P\n"
      "section #about\n"
      "  p a\n"
      "section #about\n"
      "  p b\n"
      "card #about\n";
  const auto found = with_code(source, Code::VELL0070);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].message, "`#about` is used more than once");
  EXPECT_EQ(found[0].help, "ids must be unique: a link can only scroll to one of them");
  EXPECT_EQ(found[0].span, line_span(source, 4));
  EXPECT_EQ(found[1].span, line_span(source, 6));
}

// If a `btn` or `link` registered its anchor as an id, the first document would have a target for
// `#top` and the second would report a repeat. Both links therefore stay unresolved, and two
// buttons to one target are no clash.
TEST(AttributeIds, ALinkingElementNeverDeclaresAnId) {
  const auto found = with_code("page P\nbtn \"Top\" #top\nlink \"Top\" #top\n", Code::VELL0071);
  EXPECT_EQ(found.size(), 2u);
  EXPECT_TRUE(with_code("page P\nbtn \"Top\" #top\nbtn \"Top\" #top\n", Code::VELL0070).empty());
}

// The card registers `one` only, so the button's link to `two` has no target. Were the second
// anchor marked as well, the list would be empty.
TEST(AttributeIds, OnlyTheFirstAnchorOfAnElementIsItsId) {
  const std::string source = "page P\ncard #one #two\nbtn \"Go\" #two\n";
  EXPECT_EQ(messages(with_code(source, Code::VELL0071)),
            (std::vector<std::string>{"nothing on this page has the id `two`"}));
}

// Three settings of `gap` give two findings, at the second and the third, each with the span of
// its own attribute. The wording stays "twice" even for the third.
TEST(AttributeValues, ANameSetTwiceWarnsAtEachRepeat) {
  const std::string source = "page P\ngrid gap=4 gap=6 gap=8\n";
  const auto found = with_code(source, Code::VELL0082);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].message, "`gap` is set twice; the last value wins");
  EXPECT_EQ(found[0].help, "remove one of them so the intent is unambiguous");
  EXPECT_EQ(found[0].severity, Severity::Warning);
  EXPECT_EQ(found[0].span, attr_span(source, 2, "gap=6"));
  EXPECT_EQ(found[1].span, attr_span(source, 2, "gap=8"));
}

// A line with many attributes is checked another way than a short one; both
// must find the same repeats, first and last included.
TEST(AttributeValues, RepeatsAreFoundOnLongLinesToo) {
  // Thirteen attributes, more than the eight that are scanned pairwise, so the hash set is at
  // work. `gap` repeats in twelfth place, and the last attribute repeats the first.
  const std::string many = "grid a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 i=9 gap=1 j=0 gap=2 a=3";
  const auto found = with_code("page P\n" + many + "\n", Code::VELL0082);
  EXPECT_EQ(messages(found), (std::vector<std::string>{"`gap` is set twice; the last value wins",
                                                       "`a` is set twice; the last value wins"}));
  // Ten different names still take the hash set's way and must give nothing.
  EXPECT_TRUE(with_code("page P\ngrid a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 i=9 gap=1\n", Code::VELL0082).empty());
}

TEST(AttributeValues, NumericAttributesTakeNumbers) {
  struct Case {
    std::string line;
    bool fails;
  };
  // Quoted text passes when it reads as a number, with sign, exponent, `inf` and `NaN` allowed; a
  // unit, an unfinished exponent or a lone point fails. `cols` is refused on `grid` but free on
  // `table` and `list`, and `w` is not a numeric name at all.
  const Case cases[] = {
      {"grid gap=4", false},
      {"grid gap={size}", false},
      {"grid gap=\"12\"", false},
      {"grid gap=\"-1.5e3\"", false},
      {"grid gap=\"inf\"", false},
      {"grid gap=\"+NaN\"", false},
      {"grid gap=wide", true},
      {"grid gap=\"12px\"", true},
      {"grid gap=\"1e\"", true},
      {"grid gap=\".\"", true},
      {"grid gap=true", true},
      {"grid gap=,", true},
      {"grid cols=three", true},
      {"input q min=low", true},
      {"input q max=#top", true},
      {"faq open=yes", true},
      {"table tasks cols=title", false},
      {"list tasks cols=title", false},
      {"grid w=wide", false},
  };
  for (const Case& c : cases) {
    const std::string source = "page P\nstate size=4\ndata tasks GET /a\n" + c.line + "\n";
    const auto found = with_code(source, Code::VELL0081);
    if (!c.fails) {
      EXPECT_TRUE(found.empty()) << c.line;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.line;
    // Cuts the attribute's name out of the line, which needs the attribute to come last and its
    // value to hold no space. In `input q min=low` the last space is at 7 and the `=` at 11, so 3
    // characters from 8 give `min`.
    const std::string name =
        c.line.substr(c.line.rfind(' ') + 1, c.line.find('=') - c.line.rfind(' ') - 1);
    EXPECT_EQ(found[0].message, "`" + name + "` takes a number") << c.line;
    EXPECT_EQ(found[0].help, "for example `cols=3`") << c.line;
    EXPECT_EQ(found[0].span.line, 4u) << c.line;
  }
}

// The same unreadable `{a b}` stands as an attribute's value, as a positional argument and inside
// text. Only the first is reported at the attribute; the other two take the span of the whole
// element. The readable `{a}` on the last line adds nothing.
TEST(AttributeValues, UnreadableBindingsAreReportedWhereTheyStand) {
  const std::string source =
      "page P\n"
      "state a=0\n"
      "progress \"Load\" value={a b}\n"
      "card {a b}\n"
      "p Hello {a b} and {a}\n";
  const auto found = with_code(source, Code::VELL0023);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].message, "`a b` is not an expression VELL can read");
  EXPECT_EQ(found[0].span, attr_span(source, 3, "value={a b}"));
  EXPECT_EQ(found[1].span, line_span(source, 4));
  EXPECT_EQ(found[2].span, line_span(source, 5));
}

TEST(AttributeValues, ContentLinesAreReadButVerbatimBlocksAreNot) {
  const std::string source =
      "page P\n"
      "state a=0\n"
      "p {a}\n"
      "faq\n"
      "  Why {a b}?\n"
      "js\n"
      "  const x = {a b}\n"
      "raw\n"
      "  <b>{a b}</b>\n";
  const auto found = with_code(source, Code::VELL0023);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].span, line_span(source, 4));
}

// The state starts as 0 and so holds a number, which makes storing a string in it an error. The
// finding takes the span of the whole button, not that of the action.
TEST(AttributeActions, ElementActionsAreChecked) {
  const std::string source = "page P\nstate count=0\nbtn \"Ten\" >count = \"ten\"\n";
  const auto found = with_code(source, Code::VELL0065);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message, "`count` holds a number");
  EXPECT_EQ(found[0].span, line_span(source, 3));
}

constexpr std::string_view kEnumHelp = "declare it as `state name=first|second|third`";

TEST(AttributeEnumerated, SelectAndTabsNeedADomain) {
  struct Case {
    std::string lines;
    std::string message;  // empty: nothing reported
  };
  // Covers each place a name can come from: a literal, a binding, a later binding after one
  // without a root, and `bind=`. The silent cases are a state with a domain, a `bind=` that is
  // itself a binding, no name at all, and a name that is no state.
  const Case cases[] = {
      {"state view=\"list\"\ntabs view\n",
       "`tabs` needs an enumerated state; `view` has no domain"},
      {"state view=list|board\ntabs view\n", ""},
      {"state view=\"list\"\ntabs {view}\n",
       "`tabs` needs an enumerated state; `view` has no domain"},
      {"state view=\"list\"\ntabs {1} {view}\n",
       "`tabs` needs an enumerated state; `view` has no domain"},
      {"state view=\"list\"\nselect \"Pick\" bind=view\n",
       "`select` needs an enumerated state; `Pick` has no domain"},
      {"state view=\"list\"\nselect {1} bind=view | Pick\n",
       "`select` needs an enumerated state; `view` has no domain"},
      {"state view=\"list\"\nselect {1} bind={view} | Pick\n", ""},
      {"state view=\"list\"\ntabs\n", ""},
      {"state view=\"list\"\ntabs other\n", ""},
  };
  for (const Case& c : cases) {
    // `Pick` is a state too, so the first positional wins over `bind=`.
    const std::string source = "page P\nstate Pick=\"\"\n" + c.lines;
    const auto found = with_code(source, Code::VELL0080);
    if (c.message.empty()) {
      EXPECT_TRUE(found.empty()) << c.lines;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.lines;
    EXPECT_EQ(found[0].message, c.message) << c.lines;
    EXPECT_EQ(found[0].help, std::string(kEnumHelp)) << c.lines;
    EXPECT_EQ(found[0].severity, Severity::Error) << c.lines;
    EXPECT_EQ(found[0].span, line_span(source, 4)) << c.lines;
  }
}

TEST(AttributeWhere, AFilterNeedsADomainOrTextFieldsToSearch) {
  struct Case {
    std::string type;
    std::string state;
    std::string list;
    bool warns;
  };
  // A string state may filter when the row has a text field: `title` and `note:string` are enough,
  // `done:bool` alone is not. A state that holds a number warns even beside `title`. Of two
  // `where=` attributes the first counts, so swapping `{q}` and `{zz}` turns the warning off.
  const Case cases[] = {
      {"type Task {title, done:bool}", "state q=\"\"", "list tasks where={q}", false},
      {"type Task {note:string, done:bool}", "state q=\"\"", "list tasks where={q}", false},
      {"type Task {done:bool}", "state q=\"\"", "list tasks where={q}", true},
      {"type Task {title, done:bool}", "state q=0", "list tasks where={q}", true},
      {"type Task {title, done:bool}", "state q=all|open", "list tasks where={q}", false},
      {"type Task {title, done:bool}", "state q=\"\"", "list tasks where={q.trim}", false},
      {"type Task {title, done:bool}", "state q=\"\"", "list tasks where={zz}", false},
      {"type Task {title, done:bool}", "state q=0", "list tasks where=q", false},
      {"type Task {title, done:bool}", "state q=0", "list tasks where={q} where={zz}", true},
      {"type Task {title, done:bool}", "state q=0", "list tasks where={zz} where={q}", false},
      {"type Task {title, done:bool}", "state q=\"\"", "card where={q}", true},
  };
  for (const Case& c : cases) {
    const std::string source = "page P\n" + c.type + "\ndata tasks:Task[] GET /a\n" + c.state +
                               "\n" + c.list + "\n  text {title}\np {q} {tasks.count}\n";
    const auto found = with_code(source, Code::VELL0080);
    if (!c.warns) {
      EXPECT_TRUE(found.empty()) << c.type << " / " << c.state << " / " << c.list;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.type << " / " << c.state << " / " << c.list;
    EXPECT_EQ(found[0].message, "`where={q}` filters by a state with no domain");
    EXPECT_EQ(found[0].help,
              "an enumerated state tells the compiler which filters exist; a string state "
              "searches the row's text fields, but only if the row type declares some");
    EXPECT_EQ(found[0].severity, Severity::Warning);
    EXPECT_EQ(found[0].span, line_span(source, 5));
  }
}

TEST(AttributeRepeaters, ASourceMustBeAResourceOrNameItsRowType) {
  struct Case {
    std::string lines;
    std::string code;
    std::string message;
    std::string help;
  };
  const std::string not_resource_help =
      "add `of=Type` naming the declared type of one row — that is how a `js`-computed array "
      "becomes iterable";
  // An empty `code` means that nothing may be reported. `of={x}` is no plain name, so the message
  // shows nothing after `of=`. `of=Nope` goes unread because `tasks` is a resource, and a bare
  // `list` has no source to judge.
  const Case cases[] = {
      {"list rows\n  p x\n", "VELL0104",
       "`list` iterates `rows`, which is not a resource, so its row type is unknown",
       not_resource_help},
      {"table rows\n  p x\n", "VELL0104",
       "`table` iterates `rows`, which is not a resource, so its row type is unknown",
       not_resource_help},
      {"list rows of=Row\n  p x\n", "", "", ""},
      {"list rows of=\"Row\"\n  p x\n", "", "", ""},
      {"list rows of=Rwo\n  p x\n", "VELL0062", "`of=Rwo` is not a declared type",
       "did you mean `Row`?"},
      {"list rows of=Zebra\n  p x\n", "VELL0062", "`of=Zebra` is not a declared type",
       "declare it with `type Name {field, other:bool}`"},
      {"list rows of={x}\n  p x\n", "VELL0062", "`of=` is not a declared type",
       "declare it with `type Name {field, other:bool}`"},
      {"list tasks of=Nope\n  p x\n", "", "", ""},
      {"list\n  p x\n", "", "", ""},
  };
  for (const Case& c : cases) {
    const std::string source = "page P\ntype Row {a}\ndata tasks GET /a\n" + c.lines;
    const Analysis analysis = analyse_builtin(source);
    DiagnosticList found = testing::with_code(analysis, Code::VELL0104);
    // Gathers both codes into one list, so a case also fails when the wrong one of the two
    // appears, or both together.
    for (const Diagnostic& d : testing::with_code(analysis, Code::VELL0062)) found.push_back(d);
    if (c.code.empty()) {
      EXPECT_TRUE(found.empty()) << c.lines;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.lines;
    EXPECT_EQ(found[0].code(), c.code) << c.lines;
    EXPECT_EQ(found[0].message, c.message) << c.lines;
    EXPECT_EQ(found[0].help, c.help) << c.lines;
    EXPECT_EQ(found[0].span, line_span(source, 4)) << c.lines;
  }
}

// The template check does not ask the registry about the tag, so both vocabularies must give the
// same warning. The source check does ask, which the end of the test contrasts.
TEST(AttributeRepeaters, ARepeaterWithoutTemplateWarnsAtEveryLevel) {
  const std::string source = "page P\ndata tasks GET /a\nlist tasks\n";
  for (const Registry& registry : {Registry::builtin(), Registry::core()}) {
    const auto found = testing::with_code(analyse(source, registry), Code::VELL0072);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].message, "`list` has no item template, so it renders nothing");
    EXPECT_EQ(found[0].help, "indent the children that should render once per row");
    EXPECT_EQ(found[0].severity, Severity::Warning);
    EXPECT_EQ(found[0].span, line_span(source, 3));
  }
  // The core vocabulary has no repeaters, so their sources are not judged there.
  EXPECT_TRUE(testing::with_code(analyse("page P\ntable rows\n", Registry::core()), Code::VELL0104)
                  .empty());
  // A source that is no resource does not hold back the template warning.
  EXPECT_EQ(with_code("page P\ntable rows\n", Code::VELL0072).size(), 1u);
}

TEST(AttributeRepeaters, ARowIsInScopeOnlyUnderATypedRepeater) {
  // The two resources differ in their row type: `tasks` declares one and `loose` does not. Both
  // `save` paths interpolate `{id}`, which is what makes the action need a row.
  const std::string head =
      "page P\n"
      "type Task {title, done:bool}\n"
      "data tasks:Task[] GET /api/tasks\n"
      "  save PATCH /api/tasks/{id} {done}\n"
      "data loose GET /api/loose\n"
      "  save PATCH /api/loose/{id} {done}\n";
  struct Case {
    std::string tree;
    size_t reported;
  };
  // A row reaches down through plain elements such as `row` and `card`, but not to a button beside
  // the list or under the untyped `loose`. A bare `list` inside a typed one ends the row, and
  // `of=Task` opens one for a source that is no resource.
  const Case cases[] = {
      {"list tasks\n  text {title}\n  btn \"Done\" >tasks.save {done: true}\n", 0},
      {"list tasks\n  text {title}\n  row\n    card\n      btn \"Done\" >tasks.save\n", 0},
      {"btn \"Done\" >tasks.save\nlist tasks\n  p x\n", 1},
      {"list loose\n  text {title}\n  btn \"Done\" >loose.save\n", 1},
      {"list tasks\n  list\n    btn \"Done\" >tasks.save\n", 1},
      {"list rows of=Task\n  btn \"Done\" >tasks.save\nlist tasks\n  p x\n", 0},
  };
  for (const Case& c : cases) {
    const auto found = with_code(head + c.tree, Code::VELL0101);
    EXPECT_EQ(found.size(), c.reported) << c.tree;
  }
  // An `on mount` action stands outside the list, so a typed repeater elsewhere on the page gives
  // it no row.
  const auto found = with_code(head + "list tasks\n  p x\non mount >tasks.save\n", Code::VELL0101);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(
      found[0].message,
      "`tasks.save` needs a row: its path `/api/tasks/{id}` interpolates a field of the item");
}

TEST(AttributeWalk, OneElementsFindingsStandInOrder) {
  const std::string source =
      "page P\n"
      "state view=\"a\"\n"
      "state n=0\n"
      "section #s\n"
      "  p {n}\n"
      "table #s {a b} gap=x gap=1 where={view} >n = \"x\"\n"
      "tabs view\n"
      "  p {n}\n";
  const Analysis analysis = analyse_builtin(source);
  std::vector<std::string> codes;
  for (const Diagnostic& d : analysis.diagnostics) {
    // The place of these two codes is not under test, so they are dropped before comparing.
    if (d.code_id == Code::VELL0033 || d.code_id == Code::VELL0032) continue;
    codes.emplace_back(d.code());
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"VELL0070", "VELL0081", "VELL0082", "VELL0023",
                                             "VELL0065", "VELL0080", "VELL0072", "VELL0080"}));
}

TEST(AttributeWalk, AParentsFindingsComeBeforeItsSubtreeAndItsSubtreeBeforeItsSibling) {
  const std::string source =
      "page P\n"
      "type Row {a}\n"
      "section #s\n"
      "  p x\n"
      "list rows of=Rwo\n"
      "  section #s\n"
      "    p x\n"
      "  grid gap=x\n"
      "grid gap=y\n";
  // The list's own finding comes first, then those of its nested section and grid, then that of
  // the grid after it. The listing is unfiltered, so an extra finding of any code fails the test
  // too.
  EXPECT_EQ(testing::listing(analyse_builtin(source)),
            (std::vector<std::string>{
                "VELL0062 `of=Rwo` is not a declared type", "VELL0070 `#s` is used more than once",
                "VELL0081 `gap` takes a number", "VELL0081 `gap` takes a number"}));
}

}  // namespace
}  // namespace vell
