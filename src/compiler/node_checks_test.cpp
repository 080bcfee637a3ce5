/*
 * Pins down what the checks of one element report by feeding them tiny `page P` sources. Most
 * tests run the whole analysis, keep the findings of one code and compare message, help,
 * suggestion, severity and span, so a change of wording or of order shows up here. Two tests parse
 * a source themselves and call check_node or check_positionals directly, one to use an altered
 * registry, the other to work without source text. The number of findings is asserted before they
 * are indexed, since a missing one would otherwise be read out of bounds.
 */
#include "ast/text_testing.h"
#include "compiler/node_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/analysis.h"
#include "syntax/concat.h"
#include "compiler/analysis_testing.h"
#include "parser/lib.h"

namespace vell {
namespace {

using testing::line_span;
using testing::listing;
using testing::messages;
using testing::with_code;

using Texts = std::vector<std::string>;

// Written out in full rather than built with the helper the check uses, so a change to the shared
// wording fails here. The two texts differ only in the kind, field or control, which must agree
// with the code: VELL0051 for `input` and `select`, VELL0050 for the rest.
constexpr std::string_view kFieldHelp =
    "give the field a text label, or add `aria=\"…\"` describing what it does";
constexpr std::string_view kControlHelp =
    "give the control a text label, or add `aria=\"…\"` describing what it does";

// Codes of the accessible-name check for the line after `page P` and `state draft`.
Texts name_findings(const std::string& line) {
  Texts out;
  // Both states are declared so that `draft` and `{label}` in the cases name something real. The
  // line under test comes fourth.
  const std::string source = concat({"page P\nstate draft\nstate label=\"x\"\n", line, "\n"});
  for (const Diagnostic& d : analyse_builtin(source).diagnostics) {
    // Findings of other codes are dropped, so an empty result means only that the name check was
    // quiet: `widget`, an unknown tag, still gets a finding of its own elsewhere.
    if (d.code_id == Code::VELL0050 || d.code_id == Code::VELL0051) {
      out.push_back(std::string(d.code()) + (d.severity == Severity::Warning ? " warning" : " error"));
    }
  }
  return out;
}

TEST(AccessibleName, FieldsAndControls) {
  struct Case {
    const char* line;
    Texts found;
  };
  // For a field the bare word is not a label, so `input draft` fails while `btn Save` passes; only
  // text after the bar, `aria` or `title` names a field. A placeholder alone softens the error to
  // a warning. `btn {label}` fails because a binding is not a literal word and the line has no
  // text after a bar. `alt` counts as a name for `img` alone.
  const Case cases[] = {
      {"input draft placeholder=\"Add a task\"", {"VELL0051 warning"}},
      {"input draft | Task title", {}},
      {"input draft aria=\"Task title\"", {}},
      {"input draft title=x", {}},
      {"input draft", {"VELL0051 error"}},
      {"select draft", {"VELL0051 error"}},
      {"btn", {"VELL0050 error"}},
      {"btn Save", {}},
      {"btn | Save", {}},
      {"btn {label} >draft = \"\"", {"VELL0050 error"}},
      {"btn aria=\"Close\"", {}},
      {"img alt=\"A cat\"", {}},
      {"img src=/cat.png", {"VELL0050 error"}},
      {"progress value=3", {"VELL0050 error"}},
      {"widget", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(name_findings(c.line), c.found) << c.line;
}

TEST(AccessibleName, TextsOfTheFindings) {
  const std::string source =
      "page P\n"
      "state draft\n"
      "input draft placeholder=\"Add\"\n"
      "input draft\n"
      "btn\n";
  const Analysis analysis = analyse_builtin(source);
  const auto placeholder = with_code(analysis, Code::VELL0051);
  // Both fields share one code and come in source order, so index 0 is the line with the
  // placeholder and index 1 the bare one.
  ASSERT_EQ(placeholder.size(), 2u);
  EXPECT_EQ(placeholder[0].message, "`input` is labelled only by its placeholder");
  EXPECT_EQ(placeholder[0].help,
            "a placeholder disappears on input and is not an accessible name; add `aria=\"…\"`");
  // The placeholder case returns before a suggestion is set; its help already says what to add.
  EXPECT_FALSE(placeholder[0].suggestion);
  EXPECT_EQ(placeholder[0].span, line_span(source, 3));
  EXPECT_EQ(placeholder[1].message, "`input` has no accessible name");
  EXPECT_EQ(placeholder[1].help, kFieldHelp);
  // Built from the tag alone, so `draft` is missing from it: it is a hint to read, not a
  // replacement for the line.
  EXPECT_EQ(placeholder[1].suggestion, "input aria=\"…\"");
  EXPECT_EQ(placeholder[1].severity, Severity::Error);
  const auto control = with_code(analysis, Code::VELL0050);
  ASSERT_EQ(control.size(), 1u);
  EXPECT_EQ(control[0].message, "`btn` has no accessible name");
  EXPECT_EQ(control[0].help, kControlHelp);
  EXPECT_EQ(control[0].suggestion, "btn aria=\"…\"");
  EXPECT_EQ(control[0].span, line_span(source, 5));
}

// In the first list `text {title}` is a bound heading, so the `btn` beside it passes. The `btn`
// inside `row` does not: the flag is worked out anew from each parent, and `row` is neither a list
// nor a table. In the second list `h Tasks` holds no binding, so every row would read the same and
// its `btn` is reported.
TEST(AccessibleName, ABoundRowHeadingNamesDirectChildrenOnly) {
  const std::string source =
      "page P\n"
      "type Task {title, done:bool}\n"
      "data tasks:Task[] GET /api/tasks\n"
      "list tasks\n"
      "  text {title}\n"
      "  btn >tasks.list\n"
      "  check {done}\n"
      "  row\n"
      "    btn >tasks.list\n"
      "list tasks\n"
      "  h Tasks\n"
      "  btn >tasks.list\n";
  const auto found = with_code(source, Code::VELL0050);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].span, line_span(source, 9));   // one level deeper
  EXPECT_EQ(found[1].span, line_span(source, 12));  // a literal heading names nothing
}

TEST(ChildRules, DeniedMissingAndNotAllowed) {
  const std::string source =
      "page P\n"
      "badge New\n"
      "  text inner\n"
      "stepper\n"
      "stepper\n"
      "  text stray\n"
      "menu\n"
      "  card\n"
      "select pick | Pick\n"
      "  option One\n"
      "  text Two\n";
  const Analysis analysis = analyse_builtin(source);
  const auto found = with_code(analysis, Code::VELL0100);
  // One from `badge`, one from the empty `stepper`, two from the second `stepper`, one each from
  // `menu` and `select`. `option One` is on the allow list and adds none.
  ASSERT_EQ(found.size(), 6u);
  EXPECT_EQ(found[0].message, "`text` is not a valid child of `badge`");
  // This wording comes from a `*` in the deny list, which is tested before the allow list is
  // looked at.
  EXPECT_EQ(found[0].help, "`badge` takes no children");
  EXPECT_EQ(found[0].span, line_span(source, 3));
  EXPECT_EQ(found[1].message, "`stepper` needs at least one `step` child");
  EXPECT_EQ(found[1].help, "add an indented `step` line — without one this renders an empty container");
  EXPECT_EQ(found[1].span, line_span(source, 4));
  EXPECT_EQ(found[2].message, "`text` is not a valid child of `stepper`");
  EXPECT_EQ(found[2].help, "`stepper` accepts only `step`");
  EXPECT_EQ(found[2].span, line_span(source, 6));
  EXPECT_EQ(found[3].message, "`stepper` needs at least one `step` child");
  EXPECT_EQ(found[3].span, line_span(source, 5));
  EXPECT_EQ(found[4].message, "`card` is not a valid child of `menu`");
  EXPECT_EQ(found[4].help, "`menu` accepts only `btn` or `link` or `divider` or `text`");
  EXPECT_EQ(found[5].message, "`text` is not a valid child of `select`");
  for (const Diagnostic& d : found) {
    EXPECT_EQ(d.severity, Severity::Error);
    EXPECT_FALSE(d.suggestion);
  }
}

TEST(ChildRules, ADenyListWithoutAllowNamesTheChild) {
  Registry registry = Registry::builtin();
  // With a deny list and no allow list, a child passes unless it is named: `text` goes through and
  // `btn` reaches the last of the three help texts. The same altered registry is used for parsing
  // and for checking.
  registry.components.at("card").children.deny = {"btn"};
  const ParseResult parsed = parse("page P\ncard\n  btn Go\n  text fine\n", registry);
  DiagnosticList diagnostics;
  check_node(parsed.document.nodes[0], parsed.document, registry, DeclaredNames{}, diagnostics,
             false);
  // The list is not filtered by code, so one finding also shows that the other checks have nothing
  // to say about these three elements.
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].message, "`btn` is not a valid child of `card`");
  EXPECT_EQ(diagnostics[0].help, "`card` does not accept a `btn` child");
}

TEST(SurplusWords, MessageHelpAndSuggestion) {
  const std::string source =
      "page P\n"
      "btn Save changes >save\n"
      "tier Pro 29 per month\n";
  const auto found = with_code(source, Code::VELL0099);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].message, "`btn` reads 1 positional slot (label), and this line has 2 bare words");
  EXPECT_EQ(found[0].help,
            "quote them so they stay one value — otherwise `Save changes` would be dropped from "
            "the output");
  // `btn` has one slot, so the run starts at its first word and takes in both. The action is
  // written back after it, as the line has no text after a bar.
  EXPECT_EQ(found[0].suggestion, "btn \"Save changes\" >save");
  EXPECT_EQ(found[0].span, line_span(source, 2));
  EXPECT_EQ(found[0].severity, Severity::Error);
  EXPECT_EQ(found[1].message,
            "`tier` reads 3 positional slots (name, price, blurb), and this line has 4 bare words");
  // With three slots the run starts at the third word: `Pro` and `29` keep their places, and `per`
  // and `month` are joined. Each literal is quoted, even one that was bare in the source.
  EXPECT_EQ(found[1].suggestion, "tier \"Pro\" \"29\" \"per month\"");
}

TEST(SurplusWords, NotReported) {
  // `primry` is close to a modifier, which makes the check give way to the parser's finding.
  // `primary` is a modifier, and bindings, anchors and routes are not literals, so none of these
  // fill a slot. The words of `h1` stay prose.
  for (const char* line : {"btn Save primry", "btn Save", "btn Save primary", "row a b c d",
                           "btn {label} {other} #top /x", "h1 many words here"}) {
    EXPECT_TRUE(with_code(std::string("page P\n") + line + "\n", Code::VELL0099).empty()) << line;
  }
}

// One word naming an attribute turns a text tag's prose into positionals, of
// which only the first is shown: the rest are reported against one slot.
TEST(SurplusWords, TextTagReadAsPositionals) {
  const std::string source = "page P\np Set the width with w=full for cards.\n";
  const auto found = with_code(source, Code::VELL0099);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message, "`p` reads 1 positional slot (text), and this line has 6 bare words");
  EXPECT_EQ(found[0].help,
            "quote them so they stay one value — otherwise `Set the width with for cards.` would "
            "be dropped from the output");
  // The words on both sides of `w=full` form one run, and attributes are written after all the
  // positionals, so `w=full` moves to the end of the line.
  EXPECT_EQ(found[0].suggestion, "p \"Set the width with for cards.\" w=full");
  EXPECT_EQ(found[0].span, line_span(source, 2));
  // Prose, one shown word, and an image whose words are all its label pass.
  for (const char* line : {"p Set the width with wfull for cards.", "p \"Set the width\" w=full",
                           "h1 Hello w=full", "img Team photo src=/team.png"}) {
    EXPECT_TRUE(with_code(std::string("page P\n") + line + "\n", Code::VELL0099).empty()) << line;
  }
}

// Numbers are compared exactly: a rewritten number has to parse to the very same double, not to a
// close one.
bool same_value(const Value& a, const Value& b) {
  return a.kind == b.kind && a.text == b.text && a.number == b.number && a.boolean == b.boolean;
}

// Applying the suggestion must give the node the author meant: the surplus run
// joined into the last slot, and everything else exactly as it was.
TEST(SurplusWords, SuggestionReadsBackAsTheSameNode) {
  // Between them the lines cover an action before and after the bar, escaped quotes and
  // backslashes, a raw tab, a no-break space, a combining accent, attributes of many kinds and
  // numbers too large for a 64-bit integer. Each must have more bare words than slots, as exactly
  // one finding is expected.
  const std::vector<std::string> lines = {
      "btn Save changes | Click me >save",
      "btn Save now >save",
      "btn Save \"say \\\"hi\\\" \\\\ back\" now",
      "btn \"tab\there\" and\u00a0nbsp e\u0301 x",
      "card Title more words #top /home {n} primary x=3 y=\"q\\\\z\" z=true w={a} v=#top "
      "u=/p n=2.5 | body {n}",
      "tier Pro 29 per month",
      "stat \"Daily users\" 1 204 today",
      "card Big numbers x=99999999999999999999 y=18446744073709551616 z=0.1",
  };
  for (const std::string& line : lines) {
    const std::string source = concat({"page P\nstate n=0\nstate a=0\n", line, "\n"});
    const ParseResult original = parse(source, Registry::builtin());
    DiagnosticList diagnostics;
    const Node& node = original.document.nodes.at(0);
    // No source is passed, so the line text is empty. That lets even the line with escapes be
    // rebuilt, which is why the suggestion can be read without a test, and it makes numbers come
    // from the parsed double rather than be copied as written.
    check_positionals(node, Registry::builtin(), diagnostics);
    ASSERT_EQ(diagnostics.size(), 1u) << line;
    const std::string suggestion = diagnostics[0].suggestion->str();

    // The state lines are left out, as only the element is compared and parsing it does not depend
    // on them.
    const ParseResult reread = parse(concat({"page P\n", suggestion, "\n"}), Registry::builtin());
    ASSERT_EQ(reread.document.nodes.size(), 1u) << suggestion;
    const Node& again = reread.document.nodes[0];

    // Taken from the tag's own list, without the single slot the check lends to a text tag. A tag
    // with an empty list would get no literal in `expected`, so the lines above need tags that
    // declare positionals.
    const size_t slots = Registry::builtin().get(node.tag)->positionals.size();
    std::string run;
    size_t literal = 0;
    for (const Arg& arg : node.args) {
      if (arg.kind != Arg::Kind::Literal) continue;
      // Skips the words that keep their own slot. For `tier Pro 29 per month`, with three slots,
      // the first two are passed over and the run becomes `per month`.
      if (literal++ + 1 < slots) continue;
      if (!run.empty()) run += ' ';
      run += arg.text;
    }
    // The arguments the reread line should have: the joined run stands where the last slot's word
    // stood, later literals vanish, and everything else keeps its order.
    std::vector<Arg> expected;
    literal = 0;
    for (const Arg& arg : node.args) {
      if (arg.kind != Arg::Kind::Literal) {
        expected.push_back(arg);
      } else if (literal + 1 < slots) {
        expected.push_back(arg);
      } else if (literal + 1 == slots) {
        // The span stays empty, as only kind and text are compared.
        expected.push_back(Arg{Arg::Kind::Literal, kept_text(run), {}});
      }
      // Counted after the choice above, so that choice sees the word's index from zero.
      if (arg.kind == Arg::Kind::Literal) ++literal;
    }

    EXPECT_EQ(again.tag, node.tag) << suggestion;
    ASSERT_EQ(again.args.size(), expected.size()) << suggestion;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(again.args[i].kind, expected[i].kind) << suggestion;
      EXPECT_EQ(again.args[i].text, expected[i].text) << suggestion;
    }
    ASSERT_EQ(again.attrs.size(), node.attrs.size()) << suggestion;
    for (size_t i = 0; i < node.attrs.size(); ++i) {
      EXPECT_EQ(again.attrs[i].name, node.attrs[i].name) << suggestion;
      EXPECT_TRUE(same_value(again.attrs[i].value, node.attrs[i].value)) << suggestion;
    }
    // When the text holds the action, the rebuilt line writes it only there, so the parser has to
    // find it again in the text for both comparisons to hold.
    EXPECT_EQ(again.actions, node.actions) << suggestion;
    EXPECT_EQ(again.text, node.text) << suggestion;
  }
}

// The rebuilt line is applied by the fix loop, so a number in it is written
// as the source wrote it: never saturated, never re-spelt.
TEST(SurplusWords, NumbersStayAsWritten) {
  // Here the source is at hand, so digits are copied from it; through the double, `007` would
  // become 7 and `1.50` would become 1.5. The value of `w` has a minus sign, which the digit test
  // turns down, and no double holds its last digit, so it can survive only by being kept as text.
  const auto found = with_code(
      "page P\ncard Big numbers x=99999999999999999999 y=007 z=1.50 w=-9223372036854775809\n",
      Code::VELL0099);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].suggestion,
            "card \"Big numbers\" x=99999999999999999999 y=007 z=1.50 w=-9223372036854775809");
}

TEST(SurplusWords, ActionAfterTheBarIsWrittenOnce) {
  const auto found = with_code("page P\nbtn Save changes | Click me >save\n", Code::VELL0099);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].suggestion, "btn \"Save changes\" | Click me >save");
}

TEST(LeadingModifier, WarnsWhenTheWordReadsAsAModifier) {
  const std::string source =
      "page P\n"
      "state count=0\n"
      "h1 primary\n"
      "h1 primary Welcome\n"
      "h1 primary {count} items\n"
      "p danger\n"
      "h1 primary colours\n"
      "h1 Primary Welcome\n"
      "p Welcome primary\n";
  const auto found = with_code(source, Code::VELL0102);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[1].message,
            "`h1` is a text tag, so its line renders verbatim as `primary Welcome` — the leading "
            "`primary` is text, not a modifier");
  EXPECT_EQ(found[1].help,
            "a text tag takes its remainder as prose and that rule does not bend; for tone, wrap "
            "the line in a container that accepts modifiers, such as `alert danger`");
  EXPECT_EQ(found[1].severity, Severity::Warning);
  EXPECT_FALSE(found[1].suggestion);
  EXPECT_EQ(found[1].span, line_span(source, 4));
  EXPECT_EQ(found[2].span, line_span(source, 5));
  EXPECT_EQ(found[3].message,
            "`p` is a text tag, so its line renders verbatim as `danger` — the leading `danger` "
            "is text, not a modifier");
}

TEST(NodeChecks, AnUnknownTagGetsOnlyTheReferenceCheck) {
  // The line would otherwise invite a surplus-words finding, but without a registry entry there
  // are no slots or rules to check against. The codes are not filtered, so anything beyond the
  // unknown tag and `{nope}` fails the test.
  const Analysis analysis = analyse_builtin("page P\nwidget primary Big words {nope}\n  card\n");
  Texts codes;
  for (const Diagnostic& d : analysis.diagnostics) codes.emplace_back(d.code());
  EXPECT_EQ(codes, (Texts{"VELL0030", "VELL0033"}));
}

// One node meets every check; its findings come in check order, then its child's.
TEST(NodeChecks, FixedOrderAtBothLevels) {
  const std::string source =
      "page P\n"
      "select pick more {missing}\n"
      "  card\n"
      "    btn\n";
  // Run with both registries, as the order comes from the sequence of calls in check_element_names
  // and must not depend on which table is used. `select` gives the first four codes, and VELL0050
  // comes from the `btn` two levels down, reached only after its ancestors are done.
  for (const Registry& registry : {Registry::builtin(), Registry::core()}) {
    const Analysis analysis = analyse(source, registry);
    Texts codes;
    for (const Diagnostic& d : analysis.diagnostics) {
      // Only the codes under test are kept, so another finding in either registry does not upset
      // the sequence.
      if (d.code_id == Code::VELL0051 || d.code_id == Code::VELL0099 ||
          d.code_id == Code::VELL0100 || d.code_id == Code::VELL0033 ||
          d.code_id == Code::VELL0050) {
        codes.emplace_back(d.code());
      }
    }
    EXPECT_EQ(codes, (Texts{"VELL0051", "VELL0099", "VELL0100", "VELL0033", "VELL0050"}));
  }
}

}  // namespace
}  // namespace vell
