#include "compiler/analysis.h"

#include <gtest/gtest.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "compiler/analysis_testing.h"
#include "compiler/checks.h"
#include "compiler/copy_findings.h"
#include "compiler/expand.h"
#include "compiler/names.h"
#include "compiler/types.h"
#include "ast/walk.h"
#include "parser/lib.h"
#include "syntax/concat.h"
#include "syntax/faults_testing.h"
#include "syntax/pages.h"

namespace {

// Heap blocks this thread asks for while `counting`.
thread_local bool counting = false;
thread_local size_t blocks = 0;

}  // namespace

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(size_t size) {
  if (counting) ++blocks;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The library's temporary buffers (stable_sort's) come from the nothrow
// form and go back through the plain delete above, so it must be malloc's
// too: a sanitizer's own nothrow new would not match that free.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  if (counting) ++blocks;
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace vell {
namespace {

using testing::listing;
using testing::messages;
using testing::with_code;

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
  const Registry registry = Registry::builtin();
  for (const Case& c : cases) {
    EXPECT_EQ(listing(analyse_builtin(c.source)), c.expected) << c.name;
    EXPECT_EQ(listing(Analysis{{}, diagnose(c.source, registry)}), c.expected) << c.name;
    Analysis joined;
    for (DiagnosticList& list : diagnose_lists(c.source, registry)) {
      std::move(list.begin(), list.end(), std::back_inserter(joined.diagnostics));
    }
    EXPECT_EQ(listing(joined), c.expected) << c.name;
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

// The closed list of codes, by position, with the severities each is
// reported with (E error, W warning, N note; VELL0092 is never reported).
struct CodeRow {
  std::string_view text;
  std::string_view severities;
};
constexpr CodeRow kCodeTable[] = {
    {"VELL0001", "E"},  {"VELL0002", "E"},  {"VELL0003", "E"},  {"VELL0004", "E"},
    {"VELL0010", "W"},  {"VELL0011", "E"},  {"VELL0020", "E"},  {"VELL0021", "E"},
    {"VELL0022", "E"},  {"VELL0023", "E"},  {"VELL0030", "EW"}, {"VELL0031", "W"},
    {"VELL0032", "W"},  {"VELL0033", "E"},  {"VELL0040", "E"},  {"VELL0041", "W"},
    {"VELL0050", "E"},  {"VELL0051", "EW"}, {"VELL0061", "E"},  {"VELL0062", "E"},
    {"VELL0063", "E"},  {"VELL0064", "E"},  {"VELL0065", "E"},  {"VELL0070", "E"},
    {"VELL0071", "E"},  {"VELL0072", "W"},  {"VELL0073", "W"},  {"VELL0074", "W"},
    {"VELL0075", "W"},  {"VELL0080", "EW"}, {"VELL0081", "E"},  {"VELL0082", "W"},
    {"VELL0083", "E"},  {"VELL0084", "E"},  {"VELL0090", "N"},  {"VELL0091", "E"},
    {"VELL0092", ""},   {"VELL0093", "E"},  {"VELL0094", "E"},  {"VELL0095", "E"},
    {"VELL0096", "E"},  {"VELL0097", "EW"}, {"VELL0098", "E"},  {"VELL0099", "E"},
    {"VELL0100", "E"},  {"VELL0101", "E"},  {"VELL0103", "E"},  {"VELL0104", "E"},
    {"VELL0102", "W"},
};

// Every finding of every stage carries its member's text and one of the
// severities its code is reported with.
TEST(Analyse, FindingsCarryTheirCodesTextAndSeverity) {
  ASSERT_EQ(std::size(kCodeTable), code_count);
  for (size_t i = 0; i < code_count; ++i) {
    EXPECT_EQ(code_text(static_cast<Code>(i)), kCodeTable[i].text) << i;
  }
  const Analysis analysis = analyse_builtin(
      "box\nstate s=\"\"\nstate unused=1\ndata rows:Row GET api/rows\np {zz} {s - 1}\n"
      "section #a\nsection #a\nh1 One\nh1 Two\nlist rows\nbtn Go #nowhere\ndef d x y\n  p {x}\n"
      "def loop\n  loop\nd 1\nd\nloop\njs\n  const q = 1\non {a b} >s = 1\ngrid gap=wide gap=2\n"
      "btn >s = 5\n\tp tab\n");
  std::set<std::string_view> codes;
  std::set<Severity> severities;
  for (const Diagnostic& d : analysis.diagnostics) {
    const CodeRow& row = kCodeTable[static_cast<size_t>(d.code_id)];
    EXPECT_EQ(d.code(), row.text);
    const char letter = "EWN"[static_cast<size_t>(d.severity)];
    EXPECT_NE(row.severities.find(letter), std::string_view::npos) << d.code() << " " << d.message;
    codes.insert(d.code());
    severities.insert(d.severity);
  }
  EXPECT_GE(codes.size(), 20u);
  EXPECT_EQ(severities.size(), 3u);
}

// The stages one after the other over the whole page, each walking every
// tree: what analyse must give however it schedules them.
Analysis analyse_in_stage_order(std::string_view source, const Registry& registry) {
  ParseResult parsed = parse(source, registry);
  Analysis analysis{std::move(parsed.document), std::move(parsed.diagnostics)};
  const size_t parsed_findings = analysis.diagnostics.size();
  expand(analysis.document, analysis.diagnostics, source.size());
  check_names(analysis.document, registry, analysis.diagnostics);
  check_document(analysis.document, registry, analysis.diagnostics);
  check_types(analysis.document, analysis.diagnostics);
  CopyFindings(analysis.document.defs, source.size()).drop_repeats(analysis.diagnostics, parsed_findings);
  return analysis;
}

void expect_same_findings(const DiagnosticList& got, const DiagnosticList& want) {
  ASSERT_EQ(listing(Analysis{{}, got}), listing(Analysis{{}, want}));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].span, want[i].span) << i;
    EXPECT_EQ(got[i].severity, want[i].severity) << i;
    EXPECT_EQ(got[i].help, want[i].help) << i;
  }
}

void expect_same_analysis(const Analysis& got, const Analysis& want) {
  expect_same_findings(got.diagnostics, want.diagnostics);
  std::vector<std::string> got_tags;
  std::vector<std::string> want_tags;
  walk_preorder(got.document.nodes, [&](const Node& node) { got_tags.emplace_back(node.tag); });
  walk_preorder(want.document.nodes, [&](const Node& node) { want_tags.emplace_back(node.tag); });
  EXPECT_EQ(got_tags, want_tags);
}

// A page several pieces long whose trees call defs, link to ids and repeat
// ids across the cuts, and whose expansions run out of budget on the way;
// diagnose, which lets each run of trees go once read, finds the same.
TEST(Analyse, ALongPageGivesWhatTheStagesGiveOverTheWholePage) {
  std::string head =
      "page Long\n"
      "state n=0\n"
      "state unused=\"\"\n"
      "data rows:Row[] GET /api/rows\n"
      "type Row {id, title}\n"
      "def pair label\n"
      "  p {label}\n"
      "  p {missing}\n"
      "def big\n";
  for (int i = 0; i < 200; ++i) head += "  p some words\n";
  std::string body;
  for (int i = 0; i < 2000; ++i) {
    const std::string id = std::to_string(i);
    body += "section #s" + id + "\n  link Next #s" + std::to_string(i + 1) + "\n";
    body += "  pair " + id + "\n  big\n  p {n + " + id + "} {nope" + id + "}\n";
    if (i % 500 == 0) body += "section #s0\n  grid gap={n == \"x\"}\n";
  }
  const std::string source = head + body;
  ASSERT_TRUE(declarations_lead(source));
  const Registry registry = Registry::builtin();
  const Analysis want = analyse_in_stage_order(source, registry);
  EXPECT_FALSE(with_code(want, Code::VELL0095).empty());  // the budget ran out on the way
  expect_same_analysis(analyse(source, registry), want);
  expect_same_findings(diagnose(source, registry), want.diagnostics);
  // A declaration after the trees: the whole page is parsed first.
  const std::string late = source + "state late=1\np {late}\n";
  ASSERT_FALSE(declarations_lead(late));
  const Analysis late_want = analyse_in_stage_order(late, registry);
  expect_same_analysis(analyse(late, registry), late_want);
  expect_same_findings(diagnose(late, registry), late_want.diagnostics);
}

// A link to an id the page lacks is an Error only its end can tell; the
// reader hears of it, with no trees, before that finding is made, and only
// then. An Error found on the way, the parse's too, comes with the trees it
// was found in. What is found stays what the stages give one after the other.
TEST(Analyse, TheReaderHearsOfAnErrorAsSoonAsItIsCertain) {
  struct Case {
    std::string name;
    std::string trees;
    bool told_at_end;    // by a call with no trees
    bool told_with_run;  // by a call with the trees
  };
  const Case cases[] = {
      {"a missing id", "section #a\n  p x\nlink Go #b\np {n}\n", true, false},
      {"every id there", "section #a\n  p x\nlink Go #a\nsection #b\nlink Back #b\n", false, false},
      {"a name pass Error", "p {nobody}\nlink Go #b\n", false, true},
      {"a parse Error", "card\n\tp x\nlink Go #b\n", false, true},
  };
  for (const Case& c : cases) {
    const std::string source = "page P\nstate n=0\n" + c.trees;
    ASSERT_TRUE(declarations_lead(source)) << c.name;
    std::vector<std::pair<size_t, bool>> calls;  // the trees and error of each
    Analysis got;
    analyse_each(
        source, Registry::builtin(),
        [&](const Document&, const std::vector<Node>& run, bool error_found) {
          calls.emplace_back(run.size(), error_found);
          return true;
        },
        got);
    ASSERT_FALSE(calls.empty()) << c.name;
    const auto told = [&](bool with_trees) {
      return std::count_if(calls.begin(), calls.end(), [&](const std::pair<size_t, bool>& call) {
        return (call.first != 0) == with_trees && call.second;
      });
    };
    EXPECT_EQ(told(false), c.told_at_end ? 1 : 0) << c.name;
    EXPECT_EQ(told(true) != 0, c.told_with_run) << c.name;
    if (c.told_at_end) {
      EXPECT_EQ(calls.back(), (std::pair<size_t, bool>{0, true})) << c.name;
    }
    expect_same_findings(got.diagnostics, analyse_in_stage_order(source, Registry::builtin()).diagnostics);
  }
}

// The passes read each tree in one walk together. Scopes, rows and blocks
// must still be what each pass's own walk gives: rows of the same type in
// two repeaters, a repeater inside another one's row, a misspelt field and
// an unknown aggregate field in a row, a label-less control in a labelled row,
// holes in text and content lines, and names read only under a `js` block.
TEST(Analyse, OneWalkGivesWhatEachPassGivesAlone) {
  const std::string source =
      "page Walk\n"
      "type Order {id, title, done:bool, total:number}\n"
      "type Item {sku, qty:number}\n"
      "data orders:Order[] GET /api/orders\n"
      "  save PATCH /api/orders/{id} {done}\n"
      "data items:Item[] GET /api/items\n"
      "state filter=all|open\n"
      "state hidden=\"\"\n"
      "state count=0\n"
      "list orders where={filter}\n"
      "  h2 {title}\n"
      "  check {done} >orders.save\n"
      "  text {titel} and {qty}\n"
      "  list items\n"
      "    text {sku} of {title} x {qty.open} {nope}\n"
      "    btn >count=count + 1\n"
      "    list orders\n"
      "      text {title} {sku} {skux}\n"
      "      list items\n"
      "        text {qty} {total} {titl}\n"
      "list orders\n"
      "  text {title} {sku}\n"
      "  btn Save >orders.save\n"
      "btn Save >orders.save\n"
      "btn >count=count - 1\n"
      "p {count > \"x\"} {filter == \"shut\"} {orders.done.count}\n"
      "faq\n"
      "  Why {count}? | Because {filtr}.\n"
      "select filter\n"
      "tabs count\n"
      "js\n"
      "  let seen = hidden\n";
  const Registry registry = Registry::builtin();
  const Analysis want = analyse_in_stage_order(source, registry);
  // Every pass has something to say, or the comparison proves little.
  for (Code code : {Code::VELL0033, Code::VELL0050, Code::VELL0065, Code::VELL0080, Code::VELL0101}) {
    EXPECT_FALSE(with_code(want, code).empty()) << code_text(code);
  }
  expect_same_analysis(analyse(source, registry), want);
  expect_same_findings(diagnose(source, registry), want.diagnostics);
}

// A line's holes are read a batch at a time, yet each pass finds in them what
// it finds in one piece, in order: unreadable holes on both sides of a
// batch's edge and at the end, a type error in a later batch, a state read
// in the last hole alone, and the element's own finding after its holes.
TEST(Analyse, HolesPastABatchGiveEveryFindingInOrder) {
  const size_t count = 3 * kHoleBatch + 2;
  const std::vector<size_t> unreadable = {0, kHoleBatch - 1, kHoleBatch, count - 2};
  std::string holes;
  std::vector<std::string> want;
  for (size_t i = 0; i < count - 1; ++i) {
    if (std::find(unreadable.begin(), unreadable.end(), i) != unreadable.end()) {
      const std::string text = std::string("(n + ").append(std::to_string(i));
      holes.append("{").append(text).append("}");
      want.push_back(concat({"`", text, "` is not an expression VELL can read"}));
    } else {
      holes += i == 2 * kHoleBatch ? "{n > \"x\"}" : "{n}";
    }
  }
  holes += "{late}";
  const std::string source =
      "page Holes\n"
      "state n=0\n"
      "state late=0\n"
      "state unread=0\n"
      "p where={n} gap=2 " + holes + "\n"
      "faq\n"
      "  Why? | " + holes + "\n";
  const Registry registry = Registry::builtin();
  const Analysis want_analysis = analyse_in_stage_order(source, registry);
  const Analysis got = analyse(source, registry);
  expect_same_analysis(got, want_analysis);
  expect_same_findings(diagnose(source, registry), want_analysis.diagnostics);
  std::vector<std::string> found;
  for (const Diagnostic& d : got.diagnostics) {
    if (d.code_id == Code::VELL0023 || d.code_id == Code::VELL0080) found.push_back(d.message.str());
  }
  std::vector<std::string> in_order = want;
  in_order.push_back("`where={n}` filters by a state with no domain");
  in_order.insert(in_order.end(), want.begin(), want.end());
  EXPECT_EQ(found, in_order);
  EXPECT_EQ(messages(with_code(got, Code::VELL0065)),
            (std::vector<std::string>{"cannot order a string", "cannot order a string"}));
  EXPECT_EQ(messages(with_code(got, Code::VELL0074)),
            (std::vector<std::string>{"`unread` is declared but never used"}));
}

// A hole repeated on one line is read once while it gives nothing, yet every
// repeat of a hole with a finding keeps it: on the element's text, in a
// later batch, and in an attribute, which the type pass does not read. Each
// suggestion given is aimed at its own place (past the first of a line,
// they stop at the line's budget).
TEST(Analyse, RepeatedHolesKeepEveryFindingOfEachRepeat) {
  const size_t repeats = kHoleBatch / 2 + 3;
  std::string holes;
  for (size_t i = 0; i < repeats; ++i) holes += "{s}{sx}{ s }{s.sum}{n}";
  const std::string source =
      "page Repeats\n"
      "state s=\"\"\n"
      "state n=0\n"
      "p " + holes + "\n"
      "card title=\"" + holes + "\"\n"
      "  p x\n";
  const Registry registry = Registry::builtin();
  const Analysis want = analyse_in_stage_order(source, registry);
  const Analysis got = analyse(source, registry);
  expect_same_analysis(got, want);
  expect_same_findings(diagnose(source, registry), want.diagnostics);
  const DiagnosticList misspelt = with_code(got, Code::VELL0033);
  ASSERT_EQ(misspelt.size(), 2 * repeats);
  std::set<std::string> aimed;
  size_t given = 0;
  for (const Diagnostic& d : misspelt) {
    if (!d.suggestion) continue;
    aimed.insert(d.suggestion->str());
    ++given;
  }
  EXPECT_GE(given, 2u);
  EXPECT_EQ(aimed.size(), given);
  EXPECT_EQ(with_code(got, Code::VELL0065).size(), repeats);
  EXPECT_TRUE(with_code(got, Code::VELL0074).empty());
}

// Copies of a body at the top level, called again and again: the repeated
// id and the second `h1` only the second copy meets, the link and the name
// every copy gets wrong, copies told apart by their argument alone, and a
// copy inside another element. Read twice or a thousand times, the page
// gets the same findings.
TEST(Analyse, CopiesReadTwiceGiveWhatEveryCopyGives) {
  const std::string head =
      "page Copies\n"
      "state n=0\n"
      "def card label\n"
      "  section #same\n"
      "    h1 Title {label}\n"
      "    link Go #nowhere\n"
      "    p {nope} {n}\n"
      "def twice\n"
      "  card A\n"
      "  card A\n"
      "def plain\n"
      "  p {nope} {n}\n"
      "    text {n + \"x\"}\n";
  std::string mixed = head;
  for (int i = 0; i < 300; ++i) {
    mixed += "twice\ncard B\ncard \"" + std::to_string(i % 3) + "\"\nplain\n";
  }
  mixed += "col\n  twice\n  twice\n";
  std::string same = head;
  for (int i = 0; i < 300; ++i) same += "twice\n";
  // Copies nested in copies, inside elements, a thousand of each.
  std::string nested = concat({head, "def n10\n  col\n    plain\n    card C\n    plain\n"});
  for (int k = 9; k >= 0; --k) {
    const std::string next = concat({"n", std::to_string(k + 1)});
    nested += concat({"def n", std::to_string(k), "\n  row\n    ", next, "\n    ", next, "\n"});
  }
  nested += "section\n  n0\n";
  const Registry registry = Registry::builtin();
  for (const std::string& source : {mixed, same, nested}) {
    const Analysis want = analyse_in_stage_order(source, registry);
    EXPECT_EQ(with_code(want, Code::VELL0070).size(), 1u);
    EXPECT_EQ(with_code(want, Code::VELL0073).size(), 1u);
    expect_same_analysis(analyse(source, registry), want);
    expect_same_findings(diagnose(source, registry), want.diagnostics);
  }
}

// How often the passes read a copy: once for a tree that nothing in another
// copy can meet, twice for one with an id, a link target or an `h1`, and a
// tree outside any body every time.
TEST(Analyse, CopiesAreReadOnlyAsOftenAsTheyCanTellSomething) {
  const Document document =
      parse("page P\ndef plain\n  p {x}\ndef marked\n  section #a\n    p {x}\np out\n",
            Registry::shared_builtin())
          .document;
  const Node& plain = document.defs[0].nodes[0];
  const Node& marked = document.defs[1].nodes[0];
  const Node& outside = document.nodes[0];
  CopyFindings copies(document.defs, 100);
  auto readings = [&](const Node& tree) {
    int read = 0;
    for (int i = 0; i < 1000; ++i) read += copies.already_read(tree) ? 0 : 1;
    return read;
  };
  EXPECT_EQ(readings(plain), 1);
  EXPECT_EQ(readings(marked), 2);
  EXPECT_EQ(readings(outside), 1000);
  // What a copy is read in is part of it: elsewhere it is read afresh.
  EXPECT_FALSE(copies.already_read(plain, "in a row"));
  EXPECT_TRUE(copies.already_read(plain, "in a row"));
}

// A long copy, met first, leaves room for the small copies inside it,
// which are the ones that repeat.
TEST(Analyse, ALongCopyLeavesRoomForTheSmallOnes) {
  std::string source = "page P\ndef small\n  p {x}\ndef long\n  col\n";
  for (int i = 0; i < 4000; ++i) source += concat({"    p line ", std::to_string(i), "\n"});
  const Document document = parse(source, Registry::shared_builtin()).document;
  CopyFindings copies(document.defs, source.size());
  EXPECT_FALSE(copies.already_read(document.defs[1].nodes[0]));
  EXPECT_FALSE(copies.already_read(document.defs[0].nodes[0]));
  EXPECT_TRUE(copies.already_read(document.defs[0].nodes[0]));
}

// Copies nested in copies are told apart by what they hold, each node
// written out once per walk by its own fields and its children's ids: not
// once per copy around it, and never with the bytes of a long text that
// every copy shares.
TEST(Analyse, NestedCopiesAreToldApartInWorkLinearInTheirNodes) {
  const std::string leaf = [] {
    std::string holes;
    for (int i = 0; i < 256; ++i) holes += concat({" {u", std::to_string(i), "}"});
    return holes;
  }();
  std::string source = concat({"page P\ndef z\n  p", leaf, "\ndef a6\n  col\n    z\n    z\n"});
  for (int k = 5; k >= 0; --k) {
    const std::string next = concat({"a", std::to_string(k + 1)});
    source += concat({"def a", std::to_string(k), "\n  col\n    ", next, "\n    ", next, "\n"});
  }
  source += "a0\n";
  ParseResult parsed = parse(source, Registry::shared_builtin());
  DiagnosticList found;
  expand(parsed.document, found, source.size());
  ASSERT_EQ(parsed.document.nodes.size(), 1u);
  // Asked at every node where a copy of another body starts, as the walk does.
  CopyFindings copies(parsed.document.defs, source.size());
  copies.new_walk();
  size_t nodes = 0;
  size_t read = 0;
  std::vector<std::pair<const Node*, size_t>> stack{{&parsed.document.nodes[0], CopyFindings::kNoBody}};
  while (!stack.empty()) {
    const auto [node, outer] = stack.back();
    stack.pop_back();
    ++nodes;
    const size_t body = copies.body_of(node->span);
    if (body != outer && copies.already_read(*node, "here")) continue;
    ++read;
    for (const Node& child : node->children) stack.emplace_back(&child, body);
  }
  // 127 cols over 128 leaves: of each def's two copies side by side, the
  // second is the same tree in the same place.
  EXPECT_EQ(read, 8u);
  EXPECT_EQ(nodes, 15u);
  // Each of the 255 nodes once, in a key of its own fields: the leaves'
  // 1.8 KB text, written into every key of the trees around it, made
  // 1.6 MB of keys.
  EXPECT_LT(copies.work(), 255 * 128u) << copies.work();
}

// A page of many findings, each with texts of its own (a message, a help
// and often a suggestion naming what the page wrote) or the same texts as
// the one before, beside the same page written without them: the findings'
// texts share a few large blocks, or the one before's, so they add well
// under a heap block per finding, where a block per text added one to four.
TEST(Analyse, FindingsTextsTakeFewerHeapBlocksThanFindings) {
  constexpr size_t n = 3'000;
  const auto page = [&](auto line) {
    std::string out = "page P\n";
    for (size_t i = 0; i < n; ++i) out += line(std::to_string(i), std::to_string((i + 1) % n), i + 1 == n);
    return out;
  };
  // Each line of a page, given its number, the next one's and whether it is the last.
  using Line = const std::string&;
  const auto states = page([](Line i, Line, bool) { return "state name" + i + "=0\n"; });
  const auto sections = page([](Line i, Line, bool) { return "section #name" + i + "\n  p x\n"; });
  const auto reads = [&](const std::string& name) {
    return states + page([&](Line i, Line, bool) { return "p {" + name + i + "}\n"; }).substr(7);
  };
  const auto links = [&](const std::string& name) {
    return sections + page([&](Line i, Line, bool) { return "link Go #" + name + i + "\n"; }).substr(7);
  };
  const auto defs = [&](bool ring) {
    return page([&](Line i, Line next, bool last) {
             return "def r" + i + "\n  " + (last && !ring ? std::string("p x") : "r" + next) + "\n";
           }) + "r0\n";
  };
  const auto compared = [&](const std::string& text) {
    const std::string line = "p {f == \"" + text + "\"}\n";
    return "page P\nstate f=a|b\n" + page([&](Line, Line, bool) { return line; }).substr(7);
  };
  // Resources left unrendered, so that both pages read no row.
  const auto typed = [&](const std::string& name) {
    return page([](Line i, Line, bool) { return "type Name" + i + " {id}\n"; }) +
           page([&](Line i, Line, bool) { return "data r" + i + ":" + name + i + "[] GET /api/r\n"; }).substr(7);
  };
  const Registry& registry = Registry::shared_builtin();
  struct Count {
    size_t blocks;
    size_t findings;
  };
  const auto count = [&](const std::string& source) {
    diagnose(source, registry);  // one-time values made outside the count
    blocks = 0;
    counting = true;
    const size_t findings = diagnose(source, registry).size();
    counting = false;
    return Count{blocks, findings};
  };
  for (const auto& [name, with, without] : {std::tuple{"misspelt names", reads("nmae"), reads("name")},
                                            std::tuple{"misspelt ids", links("nmae"), links("name")},
                                            std::tuple{"def ring", defs(true), defs(false)},
                                            std::tuple{"quoted domain", compared("zz"), compared("a")},
                                            std::tuple{"misspelt types", typed("Nmae"), typed("Name")}}) {
    const Count found = count(with);
    const Count clean = count(without);
    ASSERT_GE(found.findings, clean.findings + n) << name;
    EXPECT_LT(found.blocks, clean.blocks + n / 4) << name << ": " << found.blocks << " blocks, beside "
                                                  << clean.blocks;
  }
}

#if defined(__GLIBC__)
// A chain of misused aggregates has a finding at each step, and past the cut
// of its quoted path those findings all read the same: what the findings of
// one long chain hold is their records and that message once, not a copy of
// it each (some 330 bytes a finding besides the record).
TEST(Analyse, AChainsRepeatedFindingsHoldTheirMessageOnce) {
  constexpr size_t n = 4'000;
  std::string source = "page P\nstate n=0\np {n";
  for (size_t i = 0; i < n; ++i) source += ".count";
  source += "}\n";
  const Registry& registry = Registry::shared_builtin();
  diagnose(source, registry);  // one-time values made outside the count
  const auto in_use = [] {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
  };
  const size_t before = in_use();
  const DiagnosticList found = diagnose(source, registry);
  const size_t held = in_use() - before;
  ASSERT_EQ(std::count_if(found.begin(), found.end(), [](const Diagnostic& d) { return d.code_id == Code::VELL0065; }),
            static_cast<std::ptrdiff_t>(n));
  EXPECT_LT(held, n * (sizeof(Diagnostic) + 64)) << held << " bytes held for " << n << " findings";
}
#endif


// One element of 200,000 children is one tree, held whole until it is
// read: its nodes and their lists, tens of megabytes, went to the heap in
// small chunks that it handed back after each check, so every check faulted
// them in again page by page.
TEST(Analyse, AWideTreeIsCheckedAgainWithoutFaultingItsRoomIn) {
  if (!pages::mapped(pages::mapped_list_bytes) || !testing::huge_pages_on_request()) {
    GTEST_SKIP() << "lists stay in the heap here";
  }
  std::string source = "page P\nstate k=0\ncol\n";
  for (int i = 0; i < 200'000; ++i) source += "  btn \"a" + std::to_string(i) + "\" >k = " + std::to_string(i) + "\n";
  const Registry& registry = Registry::shared_builtin();
  ASSERT_TRUE(diagnose(source, registry).empty());
  const long before = testing::minor_faults();
  const DiagnosticList again = diagnose(source, registry);
  const long faults = testing::minor_faults() - before;
  EXPECT_TRUE(again.empty());
  // In small pages the tree alone is over 10,000 faults.
  EXPECT_LT(faults, 2'000) << faults << " faults";
}

// A page may declare hundreds of thousands of types and read the rows of a
// few: the rows are made as they are asked for, not one per declared type.
TEST(Analyse, TheRowsOfTypesAreMadeOnlyWhenAskedFor) {
  constexpr size_t n = 2'000;
  std::string source = "page P\n";
  for (size_t i = 0; i < n; ++i) source += "type Name" + std::to_string(i) + " {id, title, done:bool}\n";
  const Analysis analysis = analyse_builtin(source);
  ASSERT_EQ(analysis.document.types.size(), n);
  const auto index = DocumentIndex::shared_of(analysis.document);
  blocks = 0;
  counting = true;
  const TypeRows rows(analysis.document, index);
  const RowFields* row = rows.find("Name7");
  const bool declared = rows.declares("Name8") && !rows.declares("Nmae9");
  counting = false;
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->size(), 3u);
  EXPECT_TRUE(declared);
  EXPECT_LT(blocks, 16u) << blocks << " blocks for the rows of " << n << " types, one asked for";
}

// A repeater inside another's row reads the fields of its row type; a page
// with a wide type and many such repeaters, side by side or one inside the
// next, must not pay for those fields once a repeater.
TEST(Analyse, NestedRepeatersTakeTheirRowFieldsWithoutCopyingThem) {
  constexpr size_t fields = 200;
  std::string head = "page P\ntype T {";
  for (size_t i = 0; i < fields; ++i) head += (i ? ", long_field_name_" : "long_field_name_") + std::to_string(i);
  head += "}\ndata rows:T[] GET /x\nlist rows\n";
  const auto side_by_side = [&](size_t n) {
    std::string out = head;
    for (size_t i = 0; i < n; ++i) out += "  list rows\n    text {long_field_name_1} {fieldx}\n";
    return out;
  };
  const auto one_in_another = [&](size_t n) {
    std::string out = head;
    for (size_t i = 1; i <= n; ++i) out += std::string(2 * i, ' ') + "list rows\n";
    return out + std::string(2 * n + 2, ' ') + "text {long_field_name_1} {fieldx}\n";
  };
  const Registry& registry = Registry::shared_builtin();
  const auto count = [&](const std::string& source) {
    diagnose(source, registry);  // one-time values made outside the count
    blocks = 0;
    counting = true;
    diagnose(source, registry);
    counting = false;
    return blocks;
  };
  constexpr size_t n = 100;
  for (const bool nested : {false, true}) {
    const auto page = [&](size_t k) { return nested ? one_in_another(k) : side_by_side(k); };
    const size_t once = count(page(n));
    const size_t twice = count(page(2 * n));
    // A repeater line of its own costs a few blocks; its type's fields would cost `fields`.
    EXPECT_LT(twice - once, n * 16) << (nested ? "one in another" : "side by side") << ": " << once
                                    << " blocks, then " << twice;
  }
}

}  // namespace
}  // namespace vell
