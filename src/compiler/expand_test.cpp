#include "compiler/expand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "compiler/analysis.h"
#include "syntax/concat.h"
#include "compiler/analysis_testing.h"
#include "ast/walk.h"
#include "parser/lib.h"

namespace vell {
namespace {

using testing::line_span;
using testing::listing;
using testing::messages;
using testing::with_code;

using Texts = std::vector<std::string>;

// Time bounds hold for optimised builds; instrumented ones run many times
// slower. gcc says so with __SANITIZE_ADDRESS__, clang with __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELL_INSTRUMENTED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VELL_INSTRUMENTED) || !defined(NDEBUG)
constexpr auto kQuickly = std::chrono::seconds(20);
#else
constexpr auto kQuickly = std::chrono::seconds(1);
#endif

// The expanded tree in outline: one entry per node, indented by depth, with
// its tag, positionals, text and attribute values.
Texts outline(const std::vector<Node>& nodes) {
  Texts out;
  struct Item {
    const Node* node;
    size_t depth;
  };
  std::vector<Item> stack;
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) stack.push_back({&*it, 0});
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    std::string line(item.depth * 2, ' ');
    line += item.node->tag;
    for (const Arg& arg : item.node->args) {
      switch (arg.kind) {
        case Arg::Kind::Literal: line += concat({" '", arg.text, "'"}); break;
        case Arg::Kind::Modifier: line += concat({" ", arg.text}); break;
        case Arg::Kind::Binding: line += concat({" {", arg.text, "}"}); break;
        case Arg::Kind::Route: line += concat({" ", arg.text}); break;
        case Arg::Kind::Anchor: line += concat({" #", arg.text}); break;
      }
    }
    for (const Attr& attr : item.node->attrs) {
      line += concat({" ", attr.name, "="});
      switch (attr.value.kind) {
        case Value::Kind::Str: line += concat({"'", attr.value.text, "'"}); break;
        case Value::Kind::Word: line += attr.value.text; break;
        case Value::Kind::Binding: line += concat({"{", attr.value.text, "}"}); break;
        default: line += value_text(attr.value); break;
      }
    }
    if (item.node->text) line += concat({" | ", *item.node->text});
    out.push_back(line);
    const auto& children = item.node->children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      stack.push_back({&*it, item.depth + 1});
    }
  }
  return out;
}

Texts expanded(const std::string& source) { return outline(analyse_builtin(source).document.nodes); }

// Everything expansion reports, in order.
Texts expansion_findings(const Analysis& analysis) {
  Texts out;
  for (const Diagnostic& d : analysis.diagnostics) {
    if (d.code_id == Code::VELL0094 || d.code_id == Code::VELL0095 ||
        d.code_id == Code::VELL0097) {
      out.push_back(concat({d.code(), " ", d.message}));
    }
  }
  return out;
}

TEST(Expand, WithoutDefsNothingChanges) {
  const std::string source = "page P\nslot\n  slot\ncard A\n";
  const ParseResult parsed = parse(source, Registry::builtin());
  Document document = parsed.document;
  DiagnosticList diagnostics;
  expand(document, diagnostics, source.size());
  EXPECT_TRUE(diagnostics.empty());
  EXPECT_EQ(outline(document.nodes), outline(parsed.document.nodes));
}

// Copies of a body share its views, whose text is the document's: they
// stay readable when the def they were copied from is gone.
TEST(Expand, CopiesOfABodyOutliveTheirDef) {
  Analysis analysis = analyse_builtin(
      "page P\ndef greet who\n  card \"Hello\" primary\n    p Dear {who}, welcome\n"
      "greet \"Ann\"\ngreet {name}\n");
  analysis.document.defs.clear();
  analysis.document.defs.shrink_to_fit();
  const Analysis kept = std::move(analysis);
  ASSERT_EQ(kept.document.nodes.size(), 2u);
  Texts seen;
  walk_preorder(kept.document.nodes, [&](const Node& node) {
    seen.emplace_back(node.tag);
    for (const Arg& arg : node.args) seen.emplace_back(arg.text);
    if (node.text) seen.emplace_back(*node.text);
  });
  EXPECT_EQ(seen, (Texts{"card", "Hello", "primary", "p", "Dear Ann, welcome", "card", "Hello",
                         "primary", "p", "Dear {name}, welcome"}));
}

TEST(Expand, ArgumentsGoWhereTheBodyNamesTheParameters) {
  const std::string source =
      "page P\n"
      "state total=0\n"
      "def price-row label amount\n"
      "  row\n"
      "    text {label}\n"
      "    text {amount}\n"
      "price-row \"Pro\" {total}\n";
  const Analysis analysis = analyse_builtin(source);
  EXPECT_EQ(outline(analysis.document.nodes), (Texts{"row", "  text | Pro", "  text | {total}"}));
  // The body's spans stay, so later findings point into the `def`.
  EXPECT_EQ(analysis.document.nodes[0].span, line_span(source, 4));
  EXPECT_EQ(analysis.document.nodes[0].children[1].span, line_span(source, 6));
  EXPECT_TRUE(expansion_findings(analysis).empty());
  EXPECT_EQ(analysis.document.defs.size(), 1u);
}

TEST(Expand, ArgumentKindsInPositionalsAttributesAndTexts) {
  const std::string source =
      "page P\n"
      "state n=0\n"
      "def b kind\n"
      "  card {kind} title={kind} note=\"{kind}\" | see {kind} and { kind } but {kind.x}\n"
      "b primary\n"
      "b #top\n"
      "b \"Hi there\"\n"
      "b {n}\n"
      "b /home\n";
  EXPECT_EQ(expanded(source),
            (Texts{
                "card primary title=primary note='{kind}' | see primary and primary but {kind.x}",
                "card #top title=#top note='{kind}' | see #top and #top but {kind.x}",
                "card 'Hi there' title='Hi there' note='{kind}' | see Hi there and Hi there but "
                "{kind.x}",
                "card {n} title={n} note='{kind}' | see {n} and {n} but {kind.x}",
                "card /home title=/home note='{kind}' | see /home and /home but {kind.x}",
            }));
}

TEST(Expand, SelfCallsAreReportedAndLeftUnexpanded) {
  const std::string source =
      "page P\n"
      "def a\n"
      "  card\n"
      "    a\n"
      "a\n";
  const Analysis analysis = analyse_builtin(source);
  const auto found = with_code(analysis, Code::VELL0095);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message, "`a` expands into itself: a → a");
  EXPECT_EQ(found[0].help,
            "expansion happens at compile time, so there is no base case to stop at; a repeating "
            "structure wants `list` over a resource");
  EXPECT_FALSE(found[0].suggestion);
  EXPECT_EQ(found[0].span, line_span(source, 2));
  EXPECT_EQ(found[0].severity, Severity::Error);
  EXPECT_EQ(outline(analysis.document.nodes), Texts{"a"});
}

TEST(Expand, MutualRecursionChainsStartAtEachDef) {
  const std::string source =
      "page P\n"
      "def a\n"
      "  row\n"
      "    b\n"
      "def b\n"
      "  col\n"
      "    a\n"
      "def c\n"
      "  card\n"
      "    a\n"
      "c\n";
  const Analysis analysis = analyse_builtin(source);
  EXPECT_EQ(messages(with_code(analysis, Code::VELL0095)),
            (Texts{"`a` expands into itself: a → b → a", "`b` expands into itself: b → a → b"}));
  // `c` is on no cycle: it expands, and the call of `a` inside it stays.
  EXPECT_EQ(outline(analysis.document.nodes), (Texts{"card", "  a"}));
}

TEST(Expand, ADefNamedLikeATagReplacesEveryUse) {
  const std::string source =
      "page P\n"
      "def card title\n"
      "  section {title}\n"
      "card Hello\n"
      "card\n"
      "card A B\n";
  const Analysis analysis = analyse_builtin(source);
  EXPECT_EQ(with_code(analysis, Code::VELL0093).size(), 1u);
  EXPECT_EQ(outline(analysis.document.nodes), Texts{"section 'Hello'"});
  EXPECT_EQ(messages(with_code(analysis, Code::VELL0094)),
            (Texts{"`card` takes 1 argument, but 0 were given",
                   "`card` takes 1 argument, but 2 were given"}));
}

TEST(Expand, WrongArityRemovesTheCallAndAllUnderIt) {
  const std::string source =
      "page P\n"
      "def box label\n"
      "  card {label}\n"
      "    slot\n"
      "def x\n"
      "  row\n"
      "col\n"
      "  box\n"
      "    x 1\n"
      "  box A B\n"
      "  x 1\n";
  const Analysis analysis = analyse_builtin(source);
  const auto found = with_code(analysis, Code::VELL0094);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].message, "`box` takes 1 argument, but 0 were given");
  EXPECT_EQ(found[0].help, "`def box label`");
  EXPECT_EQ(found[0].span, line_span(source, 8));
  EXPECT_EQ(found[0].severity, Severity::Error);
  EXPECT_FALSE(found[0].suggestion);
  EXPECT_EQ(found[1].message, "`box` takes 1 argument, but 2 were given");
  EXPECT_EQ(found[2].message, "`x` takes 0 arguments, but 1 was given");
  EXPECT_EQ(found[2].help, "`def x `");
  EXPECT_EQ(found[2].span, line_span(source, 11));
  EXPECT_EQ(outline(analysis.document.nodes), Texts{"col"});
}

TEST(Expand, SlotRules) {
  const std::string source =
      "page P\n"
      "def plain\n"
      "  card\n"
      "def two\n"
      "  row\n"
      "    slot\n"
      "    slot\n"
      "def one\n"
      "  col\n"
      "    h Top\n"
      "    slot\n"
      "plain\n"
      "  text dropped\n"
      "two\n"
      "  text dropped\n"
      "two\n"
      "one\n"
      "one\n"
      "  text kept\n"
      "  p also\n";
  const Analysis analysis = analyse_builtin(source);
  const auto found = with_code(analysis, Code::VELL0097);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].message, "`plain` was given children, but its body has no `slot` to put them in");
  EXPECT_EQ(found[0].help, "add a `slot` where they belong in the `def` body");
  EXPECT_EQ(found[0].span, line_span(source, 12));
  EXPECT_EQ(found[0].severity, Severity::Error);
  EXPECT_EQ(found[1].message, "`def two` has 2 `slot` elements; a body may have at most one");
  EXPECT_EQ(found[1].help,
            "a second slot would have to duplicate the children, which is far more likely a "
            "mistake than an intention");
  EXPECT_EQ(found[1].span, line_span(source, 4));
  EXPECT_EQ(found[2].message, found[1].message);
  EXPECT_EQ(found[2].span, line_span(source, 4));
  EXPECT_EQ(found[3].message, "`one` has a `slot`, but this call supplies no children");
  EXPECT_EQ(found[3].help, "indent the content under the call, or remove the `slot` from the body");
  EXPECT_EQ(found[3].span, line_span(source, 17));
  EXPECT_EQ(found[3].severity, Severity::Warning);
  for (const Diagnostic& d : found) EXPECT_FALSE(d.suggestion);
  EXPECT_EQ(outline(analysis.document.nodes),
            (Texts{"card", "row", "  slot", "  slot", "row", "  slot", "  slot", "col",
                   "  h | Top", "col", "  h | Top", "  text | kept", "  p | also"}));
}

TEST(Expand, ParametersInActionsAndParametersNeverUsed) {
  const std::string source =
      "page P\n"
      "state count=0\n"
      "def counter count label\n"
      "  col\n"
      "    btn Up >count++\n"
      "    text {label.count}\n"
      "def adder tasks title\n"
      "  btn {title} >tasks.add{title:draft}\n";
  const Analysis analysis = analyse_builtin(source);
  const auto found = with_code(analysis, Code::VELL0097);
  ASSERT_EQ(found.size(), 6u);
  EXPECT_EQ(found[0].message,
            "`def counter` uses the parameter `count` in an action, which expansion cannot "
            "substitute");
  EXPECT_EQ(found[0].help,
            "put the action at the call site, where the scope is unambiguous — `vell explain "
            "VELL0097`");
  EXPECT_EQ(found[0].span, line_span(source, 5));
  EXPECT_EQ(found[0].severity, Severity::Error);
  EXPECT_EQ(found[1].message,
            "`def adder` uses the parameter `tasks` in an action, which expansion cannot "
            "substitute");
  EXPECT_EQ(found[2].message,
            "`def adder` uses the parameter `title` in an action, which expansion cannot "
            "substitute");
  EXPECT_EQ(found[2].span, line_span(source, 8));
  EXPECT_EQ(found[3].message, "`def counter` never uses its parameter `count`");
  EXPECT_EQ(found[3].help, "remove it, or reference it as `{param}` in the body");
  EXPECT_EQ(found[3].span, line_span(source, 3));
  EXPECT_EQ(found[3].severity, Severity::Warning);
  EXPECT_EQ(found[4].message, "`def counter` never uses its parameter `label`");
  // `{title}` is a use; an action is not.
  EXPECT_EQ(found[5].message, "`def adder` never uses its parameter `tasks`");
}

TEST(Expand, DiagnosticsComeInStageOrder) {
  const std::string source =
      "page P\n"
      "def loop\n"
      "  loop\n"
      "def act p\n"
      "  btn Go >p++\n"
      "def wrap\n"
      "  card\n"
      "    slot\n"
      "  inner\n"
      "def inner\n"
      "  row\n"
      "    slot\n"
      "wrap\n"
      "  wrap 1\n"
      "  inner\n";
  const Analysis analysis = analyse_builtin(source);
  EXPECT_EQ(expansion_findings(analysis),
            (Texts{
                "VELL0095 `loop` expands into itself: loop → loop",
                "VELL0097 `def act` uses the parameter `p` in an action, which expansion cannot "
                "substitute",
                "VELL0097 `def act` never uses its parameter `p`",
                // The call's children come before its body.
                "VELL0094 `wrap` takes 0 arguments, but 1 was given",
                "VELL0097 `inner` has a `slot`, but this call supplies no children",
                "VELL0097 `inner` has a `slot`, but this call supplies no children",
            }));
}

std::string wrapper_chain(size_t count) {
  std::string source = "page P\n";
  // Defined from the innermost out, so every call names a def already read.
  source += concat({"def w", std::to_string(count), "\n  text end\n"});
  for (size_t i = count; i-- > 1;) {
    source += concat({"def w", std::to_string(i), "\n  col\n    w", std::to_string(i + 1), "\n"});
  }
  return source + "w1\n";
}

TEST(Expand, DepthLimitLeavesTheInnermostCallSilently) {
  const Analysis deep = analyse_builtin(wrapper_chain(33));
  EXPECT_TRUE(expansion_findings(deep).empty());
  Texts tags;
  walk_preorder(deep.document.nodes, [&](const Node& node) {
    if (node.tag != "col") tags.emplace_back(node.tag);
  });
  EXPECT_EQ(tags, Texts{"w33"});

  const Analysis fits = analyse_builtin(wrapper_chain(32));
  tags.clear();
  walk_preorder(fits.document.nodes, [&](const Node& node) {
    if (node.tag != "col") tags.emplace_back(node.tag);
  });
  EXPECT_EQ(tags, Texts{"text"});
}

TEST(Expand, NestedSlotCallsStopAtTheDepthLimit) {
  std::string source = "page P\ndef frame\n  card\n    slot\n";
  for (size_t i = 0; i < 34; ++i) source += std::string(i * 2, ' ') + "frame\n";
  const Analysis analysis = analyse_builtin(source);
  size_t cards = 0, frames = 0;
  walk_preorder(analysis.document.nodes, [&](const Node& node) {
    cards += node.tag == "card";
    frames += node.tag == "frame";
  });
  EXPECT_EQ(cards, 32u);
  EXPECT_EQ(frames, 2u);  // the call at depth 32 stays, with its child
  EXPECT_TRUE(with_code(analysis, Code::VELL0095).empty());
}

// What the expanded trees weigh against the expansion budget.
uint64_t weight(const std::vector<Node>& nodes) {
  uint64_t total = 0;
  walk_preorder(nodes, [&](const Node& node) { total += node_weight(node); });
  return total;
}

TEST(Expand, BudgetIsSixteenBytesPerSourceByteAndAtLeastOneMebibyte) {
  EXPECT_EQ(expansion_budget(0), uint64_t{1} << 20);
  EXPECT_EQ(expansion_budget(65536), uint64_t{1} << 20);
  EXPECT_EQ(expansion_budget(100000), 1600000u);
}

// Runaway shapes stop within the budget, reported once at the page-level
// call that ran it out.
TEST(Expand, BudgetStopsRunawayExpansion) {
  // Each def calls the next twice: within the depth limit 2^31 nodes.
  std::string fan_out = "page P\ndef d31\n  text leaf\n";
  for (int i = 30; i >= 0; --i) {
    const std::string next = concat({"d", std::to_string(i + 1)});
    fan_out += concat({"def d", std::to_string(i), "\n  row\n    ", next, "\n    ", next, "\n"});
  }
  fan_out += "d0\nd0\n";
  // A 10 KB leaf doubled 16 times: 660 MB of markup once written.
  std::string wide = "page P\ndef z\n  p " + std::string(10000, 'x') + "\ndef a15\n  z\n  z\n";
  for (int k = 14; k >= 0; --k) {
    const std::string next = concat({"a", std::to_string(k + 1)});
    wide += concat({"def a", std::to_string(k), "\n  ", next, "\n  ", next, "\n"});
  }
  wide += "a0\n";
  // An argument put in a thousand times over in each copy.
  std::string holes = "page P\ndef hole v\n  p ";
  for (int i = 0; i < 1000; ++i) holes += "{v}";
  holes += "\ndef holes v\n  hole {v}\n  hole {v}\ncol\n  holes \"" + std::string(5000, 'y') + "\"\n";
  for (int i = 0; i < 200; ++i) holes += "  holes \"y\"\n";
  const std::tuple<std::string, std::string, uint32_t> cases[] = {
      {fan_out, "d0", 128},
      {wide, "a0", 52},
      {holes, "holes", 8},
  };
  for (const auto& [source, name, line] : cases) {
    const Analysis analysis = analyse_builtin(source);
    const auto found = with_code(analysis, Code::VELL0095);
    ASSERT_EQ(found.size(), 1u) << name;
    EXPECT_EQ(found[0].severity, Severity::Error);
    EXPECT_EQ(found[0].message, concat({"expansion of `", name, "` exceeds its budget"}));
    EXPECT_EQ(found[0].span.line, line) << name;
    EXPECT_FALSE(found[0].help);
    EXPECT_LE(weight(analysis.document.nodes), expansion_budget(source.size()) + source.size()) << name;
  }
}

// The figures a page's calls are weighed by before any copy is made, summed
// over its page-level calls (those at depth 0), and what the copies then
// weighed by the running count.
std::pair<uint64_t, uint64_t> figures_and_spent(const std::string& source) {
  ParseResult parsed = parse(source, Registry::builtin());
  DiagnosticList found;
  Expansion expansion(parsed.document, found, source.size());
  uint64_t figures = 0;
  std::vector<const Node*> stack;
  for (const Node& node : parsed.document.nodes) stack.push_back(&node);
  while (!stack.empty()) {
    const Node* node = stack.back();
    stack.pop_back();
    const uint64_t figure = expansion.figure(*node);
    figures += figure;
    // An element, or a call that stays: its children are at depth 0 too.
    if (figure == 0) {
      for (const Node& child : node->children) stack.push_back(&child);
    }
  }
  expansion.trees(parsed.document.nodes);
  for (const Diagnostic& d : found) EXPECT_FALSE(d.message.str().ends_with("exceeds its budget")) << source;
  return {figures, expansion.spent()};
}

// A figure is what the copies weigh, but for the arguments that bodies put
// in, which it counts as empty: so it never refuses a call that fits.
TEST(Expand, CallFiguresAreWhatTheCopiesWeigh) {
  std::string deep = wrapper_chain(40);
  // The chain met at several depths: past a slot, and twice in one body.
  deep += "def frame\n  card\n    slot\ndef top\n  col\n    w1\n    frame\n      w30\n";
  deep += "frame\n  w1\nw5\ntop\nframe\n  frame\n    w20\n";
  // One call nested in its own call's children past the limit.
  std::string nest = "page P\ndef frame\n  card\n    slot\ndef leaf\n  p hi\n";
  for (size_t i = 0; i < 34; ++i) nest += std::string(i * 2, ' ') + "frame\n";
  nest += std::string(68, ' ') + "leaf\n";
  struct Case {
    const char* name;
    std::string source;
    uint64_t gap;  // the bytes of arguments put in inside bodies
  };
  const Case cases[] = {
      {"doubling",
       "page P\ndef leaf\n  p hi\ndef d2\n  leaf\n  leaf\ndef d1\n  row\n    d2\n    d2\n"
       "d1\ncol\n  d1\n",
       0},
      {"slot chain",
       // What the slot holds in the body is dropped for the call's children.
       "page P\ndef frame\n  card\n    slot\n      leaf\ndef leaf\n  p hi\ndef boxed\n  frame\n    leaf\n"
       "frame\n  frame\n    frame\n      leaf\n  boxed\nframe\n",
       0},
      {"wrong arity in a body",
       "page P\ndef box label\n  p {label}\ndef outer\n  box\n  box \"a\" \"b\"\n  box \"ok\"\n"
       "  box \"c\"\n    box \"dropped\"\n  col\n    box\n      box \"gone\"\nouter\nbox\n",
       0},
      {"recursive def in a body",
       "page P\ndef r\n  col\n    r\ndef leaf\n  p hi\ndef w\n  col\n    r\n      leaf\n    leaf\n"
       "w\nr\n  leaf\n",
       0},
      {"chain past depth 32", deep, 0},
      {"slot nest past depth 32", nest, 0},
      {"long arguments",
       "page P\ndef hole v\n  p {v} {v} {v}\ndef holes v\n  hole {v}\n  hole \"lit\"\nholes \"" +
           std::string(100, 'y') + "\"\n",
       3 * 100},
  };
  for (const Case& c : cases) {
    const auto [figures, spent] = figures_and_spent(c.source);
    EXPECT_GT(figures, 0u) << c.name;
    ASSERT_LE(figures, spent) << c.name;
    EXPECT_EQ(spent - figures, c.gap) << c.name;
  }
}

// The call whose expansion would pass the budget is refused before anything
// of it is copied: the findings and the copies stay in proportion to the
// source, and the calls before it are expanded as ever.
TEST(Expand, ACallPastTheBudgetIsRefusedWhole) {
  std::string source = "page P\ndef ok\n  p fine\ndef z\n  p";
  for (int i = 0; i < 1024; ++i) source += concat({" {u", std::to_string(i), "}"});
  source += "\ndef a15\n  col\n    z\n    z\n";
  for (int k = 14; k >= 0; --k) {
    const std::string next = concat({"a", std::to_string(k + 1)});
    source += concat({"def a", std::to_string(k), "\n  col\n    ", next, "\n    ", next, "\n"});
  }
  source += "ok\na0\nok\n";
  const Analysis analysis = analyse_builtin(source);
  ASSERT_EQ(analysis.diagnostics.size(), 1u) << listing(analysis)[1];
  const Diagnostic& refused = analysis.diagnostics[0];
  EXPECT_EQ(refused.code_id, Code::VELL0095);
  EXPECT_EQ(refused.message, "expansion of `a0` exceeds its budget");
  EXPECT_EQ(refused.span, line_span(source, 71));
  Texts tags;
  for (const Node& node : analysis.document.nodes) tags.emplace_back(node.tag);
  EXPECT_EQ(tags, (Texts{"p", "a0", "ok"}));
  EXPECT_LE(weight(analysis.document.nodes), source.size());
}

TEST(Expand, BudgetCountsOnlyWhatExpansionCopies) {
  // A long page written out by hand is no runaway expansion.
  std::string source = "page P\ndef pair a\n  row\n    text {a}\n    text {a}\n";
  for (int i = 0; i < 100001; ++i) source += "p x\n";
  source += "pair x\n";
  const Analysis analysis = analyse_builtin(source);
  EXPECT_TRUE(with_code(analysis, Code::VELL0095).empty());
  EXPECT_EQ(analysis.document.nodes.back().tag, "row");
}

// A one-node body counts too: it carries its bytes into every copy.
TEST(Expand, BudgetLeavesTheCallsPastItUnexpanded) {
  std::string source = "page P\ndef big\n  p " + std::string(100000, 'x') + "\n";
  for (int i = 0; i < 20; ++i) source += "big\n";
  ASSERT_EQ(expansion_budget(source.size()), 1601600u);  // 16 copies of 100002
  const Analysis analysis = analyse_builtin(source);
  const auto found = with_code(analysis, Code::VELL0095);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message, "expansion of `big` exceeds its budget");
  EXPECT_EQ(found[0].span.line, 3u + 17);
  ASSERT_EQ(analysis.document.nodes.size(), 20u);
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(analysis.document.nodes[i].tag, i < 16 ? "p" : "big") << i;
}

// Copies of one body stand at its lines: a finding in it is reported once,
// however often it is called.
TEST(Expand, FindingsOfCopiesAreReportedOnce) {
  std::string source = "page P\nstate n=0\ndef leaf\n  p";
  for (int i = 0; i < 64; ++i) source += concat({" {u", std::to_string(i), "}"});
  source += "\n  grid gap={n == \"x\"}\ndef two\n  leaf\n  leaf\ndef four\n  two\n  two\n";
  for (int i = 0; i < 100; ++i) source += "four\n";
  source += "p {u0}\n";
  const Analysis analysis = analyse_builtin(source);
  std::vector<const Diagnostic*> undeclared;
  for (const Diagnostic& d : analysis.diagnostics) {
    if (d.code_id == Code::VELL0033) undeclared.push_back(&d);
  }
  ASSERT_EQ(undeclared.size(), 65u);  // once per binding of the body, and the page's own
  EXPECT_EQ(undeclared[0]->message, "binding refers to `u0`, which is not declared");
  EXPECT_EQ(undeclared[0]->span.line, 4u);
  EXPECT_EQ(undeclared[64]->span.line, 112u);
  EXPECT_EQ(with_code(analysis, Code::VELL0065).size(), 2u);  // the comparison, and the attribute's type
}

// Every def calls every later one, and only `r` calls itself, after them: a
// search that only avoids its own path would walk all 2^39 paths first.
TEST(Expand, CycleSearchOnADenseGraphIsQuick) {
  std::string source = "page P\n";
  const int count = 40;
  for (int i = count - 1; i >= 0; --i) {
    source += concat({"def e", std::to_string(i), "\n  col\n"});
    for (int j = i + 1; j < count; ++j) source += concat({"    e", std::to_string(j), "\n"});
  }
  source += "def r\n  col\n    e0\n    r\n";
  const auto start = std::chrono::steady_clock::now();
  const Analysis analysis = analyse_builtin(source);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kQuickly);
  EXPECT_EQ(messages(with_code(analysis, Code::VELL0095)),
            Texts{"`r` expands into itself: r → r"});
}

// Every def of a cycle reports the way round: a long one shows its first 32
// steps, so that the findings grow with the cycle, not with its square.
TEST(Expand, LongCycleChainsAreCut) {
  std::string source = "page P\n";
  const int count = 40;
  for (int i = 0; i < count; ++i) {
    source += concat({"def r", std::to_string(i), "\n  r", std::to_string((i + 1) % count), "\n"});
  }
  const auto found = messages(with_code(source, Code::VELL0095));
  ASSERT_EQ(found.size(), static_cast<size_t>(count));
  std::string expected = "`r0` expands into itself: r0";
  for (int i = 1; i <= 32; ++i) expected += concat({" → r", std::to_string(i)});
  expected += " → …";
  EXPECT_EQ(found[0], expected);

  source = "page P\n";
  for (int i = 0; i < 32; ++i) {
    source += concat({"def r", std::to_string(i), "\n  r", std::to_string((i + 1) % 32), "\n"});
  }
  const auto whole = messages(with_code(source, Code::VELL0095));
  ASSERT_EQ(whole.size(), 32u);
  EXPECT_TRUE(whole[0].ends_with(" → r31 → r0")) << whole[0];
}

// A component too large to search from each of its defs shares its ways
// round: each chain is a way through calls that the defs really make, back
// to the def, cut as any chain is.
TEST(Expand, ChainsOfALargeComponentAreRealWaysRound) {
  const int count = 2000;
  // A ring, where the one way round is every chain's.
  std::string ring = "page P\n";
  for (int i = 0; i < count; ++i) {
    ring += concat({"def r", std::to_string(i), "\n  r", std::to_string((i + 1) % count), "\n"});
  }
  const auto round = messages(with_code(ring, Code::VELL0095));
  ASSERT_EQ(round.size(), static_cast<size_t>(count));
  for (int i : {0, 1, 1500, count - 5}) {
    std::string expected = concat({"`r", std::to_string(i), "` expands into itself: r", std::to_string(i)});
    for (int k = 1; k <= 32; ++k) expected += concat({" → r", std::to_string((i + k) % count)});
    EXPECT_EQ(round[static_cast<size_t>(i)], expected + " → …");
  }
  // A chain down from `s0` whose every def also calls `s0` back.
  std::string fan = "page P\n";
  for (int i = 0; i < 100; ++i) {
    fan += concat({"def s", std::to_string(i), "\n  col\n    s", std::to_string((i + 1) % 100), "\n    s0\n"});
  }
  const auto found = messages(with_code(fan, Code::VELL0095));
  ASSERT_EQ(found.size(), 100u);
  EXPECT_EQ(found[3], "`s3` expands into itself: s3 → s0 → s1 → s2 → s3");
  for (size_t i = 0; i < found.size(); ++i) {
    const std::string chain = found[i].substr(found[i].find(": ") + 2);
    std::vector<int> names;
    for (size_t at = 0; at < chain.size();) {
      const size_t end = std::min(chain.find(" → ", at), chain.size());
      if (chain.substr(at, end - at) != "…") names.push_back(std::stoi(chain.substr(at + 1, end - at - 1)));
      at = end == chain.size() ? end : end + std::string(" → ").size();
    }
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names.front(), static_cast<int>(i));
    if (!chain.ends_with("…")) {
      EXPECT_EQ(names.back(), static_cast<int>(i)) << chain;
    }
    for (size_t k = 0; k + 1 < names.size(); ++k) {
      // s_k calls s_(k+1) and s0
      EXPECT_TRUE(names[k + 1] == 0 || names[k + 1] == (names[k] + 1) % 100) << chain;
    }
  }
}

// A page of defs and the calls each body makes, in order; every def is
// named once.
struct CallGraph {
  std::vector<std::string> names;
  std::vector<std::vector<size_t>> calls;

  std::string source() const {
    std::string out = "page P\n";
    for (size_t v = 0; v < names.size(); ++v) {
      out += concat({"def ", names[v], "\n  col\n"});
      for (size_t w : calls[v]) out += concat({"    ", names[w], "\n"});
    }
    return out;
  }
};

// What each def of a graph that is one cycle reports, found the plain way,
// def by def. A graph of up to 64 defs: the first way back in call order.
// A larger one: towards the first def along shortest ways (the callers of a
// def taken in def order), then down the tree of shortest ways from it (the
// calls in order); the first def itself takes the first way back.
Texts plain_cycle_messages(const CallGraph& graph) {
  const size_t n = graph.names.size();
  auto first_way_back = [&](size_t target) {
    std::vector<size_t> path;
    std::vector<bool> entered(n, false);
    std::function<bool(size_t)> from = [&](size_t v) {
      for (size_t w : graph.calls[v]) {
        if (w == target) {
          path.push_back(w);
          return true;
        }
        if (entered[w]) continue;
        entered[w] = true;
        path.push_back(w);
        if (from(w)) return true;
        path.pop_back();
      }
      return false;
    };
    from(target);
    return path;
  };
  std::vector<size_t> toward(n, SIZE_MAX), parent(n, SIZE_MAX);
  toward[0] = parent[0] = 0;
  for (std::vector<size_t> queue{0}; !queue.empty();) {
    std::vector<size_t> next;
    for (size_t u : queue) {
      for (size_t v = 0; v < n; ++v) {
        const auto& calls = graph.calls[v];
        if (toward[v] == SIZE_MAX && std::find(calls.begin(), calls.end(), u) != calls.end()) {
          toward[v] = u;
          next.push_back(v);
        }
      }
    }
    queue = next;
  }
  for (std::vector<size_t> queue{0}; !queue.empty();) {
    std::vector<size_t> next;
    for (size_t u : queue) {
      for (size_t w : graph.calls[u]) {
        if (parent[w] != SIZE_MAX) continue;
        parent[w] = u;
        next.push_back(w);
      }
    }
    queue = next;
  }
  Texts out;
  for (size_t v = 0; v < n; ++v) {
    std::vector<size_t> path;
    if (n <= 64 || v == 0) {
      path = first_way_back(v);
    } else {
      for (size_t at = v; at != 0 && path.size() <= 32;) path.push_back(at = toward[at]);
      if (path.size() <= 32) {
        std::vector<size_t> down;
        for (size_t at = v; at != 0; at = parent[at]) down.push_back(at);
        path.insert(path.end(), down.rbegin(), down.rend());
      }
    }
    std::string message = concat({"`", graph.names[v], "` expands into itself: ", graph.names[v]});
    for (size_t i = 0; i < std::min<size_t>(path.size(), 32); ++i) message += concat({" → ", graph.names[path[i]]});
    if (path.size() > 32) message += " → …";
    out.push_back(message);
  }
  return out;
}

// Chains of neighbouring defs share most of their steps, and are written
// from steps laid out once: each must still be the plain search's, on rings
// about the lengths where a chain is cut and where a component's ways are
// shared, on rings with branches and chords, and on several cycles at once.
TEST(Expand, SharedChainsAreThePlainSearchs) {
  auto ring = [](size_t n, std::string_view prefix) {
    CallGraph graph;
    for (size_t v = 0; v < n; ++v) {
      graph.names.push_back(concat({prefix, std::to_string(v)}));
      graph.calls.push_back({(v + 1) % n});
    }
    return graph;
  };
  std::vector<std::pair<std::string, CallGraph>> shapes;
  for (size_t n : {32u, 33u, 34u, 63u, 64u, 65u, 66u, 97u, 98u, 130u}) {
    shapes.emplace_back(concat({"ring of ", std::to_string(n)}), ring(n, "r"));
    CallGraph back = ring(n, "b");
    for (size_t v = 0; v < n; ++v) back.calls[v] = {(v + n - 1) % n};
    shapes.emplace_back(concat({"backward ring of ", std::to_string(n)}), back);
  }
  {
    // Branches that leave the ring and come back further on, so that the
    // tree of ways has many leaves far from its root; a def that also calls
    // itself; names of other lengths and of several-byte characters.
    CallGraph graph = ring(150, "é");
    for (size_t v = 0; v < 150; v += 7) {
      const size_t spur = graph.names.size();
      graph.names.push_back(concat({"spur_", std::to_string(v)}));
      graph.calls.push_back({(v + 40 + v % 3) % 150});
      graph.calls[v].push_back(spur);
    }
    graph.calls[90].push_back(90);
    shapes.emplace_back("ring with branches", graph);
  }
  {
    // Two rings joined both ways, so the component holds several cycles.
    CallGraph graph = ring(100, "left");
    CallGraph right = ring(80, "right");
    for (size_t v = 0; v < 80; ++v) {
      graph.names.push_back(right.names[v]);
      graph.calls.push_back({100 + (v + 1) % 80});
    }
    graph.calls[50].push_back(100);
    graph.calls[179].push_back(0);
    shapes.emplace_back("two joined rings", graph);
  }
  uint64_t seed = 7;
  auto random = [&seed](size_t below) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return static_cast<size_t>((seed >> 33) % below);
  };
  for (size_t n : {65u, 120u, 400u}) {
    for (size_t chords : {n / 40, n / 8}) {
      CallGraph graph = ring(n, "c");
      for (size_t k = 0; k < chords; ++k) {
        auto& calls = graph.calls[random(n)];
        const size_t to = random(n);
        if (std::find(calls.begin(), calls.end(), to) == calls.end()) calls.push_back(to);
      }
      shapes.emplace_back(concat({"ring of ", std::to_string(n), " with chords"}), graph);
    }
  }
  for (const auto& [name, graph] : shapes) {
    EXPECT_EQ(messages(with_code(graph.source(), Code::VELL0095)), plain_cycle_messages(graph)) << name;
  }
  // A later def of a name reports the first's chain.
  const CallGraph graph = ring(200, "d");
  const auto found = messages(with_code(graph.source() + "def d150\n  p x\n", Code::VELL0095));
  ASSERT_EQ(found.size(), 201u);
  EXPECT_EQ(found[200], found[150]);
  EXPECT_EQ(Texts(found.begin(), found.end() - 1), plain_cycle_messages(graph));
}

TEST(Expand, CycleChainFollowsTheFirstWayBack) {
  std::string source = "page P\n";
  for (int i = 5; i >= 0; --i) {
    source += concat({"def e", std::to_string(i), "\n  col\n"});
    for (int j = i + 1; j < 6; ++j) source += concat({"    e", std::to_string(j), "\n"});
    if (i == 5) source += "    e0\n";
  }
  const auto found = messages(with_code(source, Code::VELL0095));
  ASSERT_EQ(found.size(), 6u);
  EXPECT_EQ(found[0], "`e5` expands into itself: e5 → e0 → e1 → e2 → e3 → e4 → e5");
  EXPECT_EQ(found[5], "`e0` expands into itself: e0 → e1 → e2 → e3 → e4 → e5 → e0");
}

}  // namespace
}  // namespace vell
