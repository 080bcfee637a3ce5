#include "compiler/names.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "compiler/analysis.h"
#include "compiler/analysis_testing.h"
#include "parser/lib.h"
#include "syntax/concat.h"

namespace vell {
namespace {

using testing::line_span;
using testing::messages;
using testing::with_code;

using Names = std::vector<std::string>;

TEST(Levenshtein, CountsCharactersNotBytes) {
  EXPECT_EQ(levenshtein("", "abc"), 3u);
  EXPECT_EQ(levenshtein("abc", ""), 3u);
  EXPECT_EQ(levenshtein("kitten", "sitting"), 3u);
  EXPECT_EQ(levenshtein("é", "e"), 1u);
  EXPECT_EQ(levenshtein("ab", "ba"), 2u);  // no transposition step
  EXPECT_EQ(levenshtein("Count", "count"), 1u);
  EXPECT_EQ(levenshtein("名前", "名字"), 1u);
}

TEST(DidYouMean, NearestWithinTwoTiesToTheEarliest) {
  EXPECT_EQ(did_you_mean("ac", Names{"aa", "ab"}), "did you mean `aa`?");
  EXPECT_EQ(did_you_mean("abx", Names{"abc", "abd"}), "did you mean `abc`?");
  // A later candidate wins only when strictly nearer.
  EXPECT_EQ(did_you_mean("count", Names{"cnt", "coun", "count2"}), "did you mean `coun`?");
  EXPECT_EQ(did_you_mean("count", Names{"cuont"}), "did you mean `cuont`?");
  EXPECT_EQ(did_you_mean("x", Names{"abcd", "wxyz"}), std::nullopt);
  EXPECT_EQ(did_you_mean("x", Names{}), std::nullopt);
}

// The nearest-name search stops counting past two edits; it must agree with
// the full distance on every pair.
TEST(DidYouMean, AgreesWithTheFullDistance) {
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int round = 0; round < 3000; ++round) {
    std::string word, candidate;
    const char* letters[] = {"a", "b", "é"};
    for (uint32_t i = next() % 7; i > 0; --i) word += letters[next() % 3];
    for (uint32_t i = next() % 7; i > 0; --i) candidate += letters[next() % 3];
    const bool near = levenshtein(word, candidate) <= 2;
    EXPECT_EQ(did_you_mean(word, Names{candidate}).has_value(), near) << word << " " << candidate;
  }
}

TEST(DidYouMean, LongNamesCostLinearTime) {
  const std::string word(200000, 'a');
  std::string candidate = word;
  candidate[100000] = 'b';
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(did_you_mean(word, Names{std::string(199000, 'a'), candidate}),
            concat({"did you mean `", candidate, "`?"}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(AssignedNames, OneTargetPerStatement) {
  EXPECT_EQ(assigned_names("count++"), Names{"count"});
  EXPECT_EQ(assigned_names("draft=\"\""), Names{"draft"});
  EXPECT_EQ(assigned_names("count += 1"), Names{"count +"});
  EXPECT_EQ(assigned_names("tasks.list"), Names{"tasks.list"});
  EXPECT_EQ(assigned_names("tasks.add{title:draft}"), Names{"tasks.add{title:draft}"});
  EXPECT_EQ(assigned_names(";;count++;"), Names{"count"});
  EXPECT_EQ(assigned_names("++"), Names{""});
  EXPECT_EQ(assigned_names(" a-- ; b = 1 ;\u00a0c\u00a0"), (Names{"a", "b", "c"}));
}

TEST(Placeholders, GroupsDoNotNest) {
  EXPECT_EQ(placeholders("Hi {name}, {count} left"), (Names{"name", "count"}));
  EXPECT_EQ(placeholders("{ a }{}"), (Names{"a", ""}));
  EXPECT_EQ(placeholders("{a {b}}"), Names{"a {b"});
  EXPECT_EQ(placeholders("{open"), Names{});
  EXPECT_EQ(placeholders("close} {"), Names{});
}

TEST(JsNames, PreOrderOverTheWholeTree) {
  const Analysis analysis = analyse_builtin(
      "page P\n"
      "js top\n"
      "  const total = 1\n"
      "  function go() {\n"
      "    let inner = 2\n"
      "  }\n"
      "card\n"
      "  js nested\n"
      "    var late = 3\n");
  Names out{"keep"};
  js_names(analysis.document.nodes, out);
  EXPECT_EQ(out, (Names{"keep", "total", "go", "late"}));
}

constexpr std::string_view kUndeclaredHelpX = "declare it with `state x=…`, or a `data x` resource";

TEST(CheckNames, MisspeltBindingGetsTheNearestName) {
  const std::string source =
      "page P\n"
      "state count=0\n"
      "p {cuont}\n";
  const auto found = with_code(source, Code::VELL0033);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].code(), "VELL0033");
  EXPECT_EQ(found[0].message, "binding refers to `cuont`, which is not declared");
  EXPECT_EQ(found[0].help, "did you mean `count`?");
  EXPECT_EQ(found[0].suggestion, "p {count}");
  EXPECT_EQ(found[0].span, line_span(source, 3));
  EXPECT_EQ(found[0].severity, Severity::Error);
}

TEST(CheckNames, DeclarationsThatReadNamesAreChecked) {
  // A state's binding value and a resource URL's placeholders become code.
  const std::string source =
      "page P\n"
      "state count=0\n"
      "state total={cuont}\n"
      "data users GET /api/users/{uid}/{count}/{x.id}\n"
      "list users\n"
      "p {total}\n";
  const auto found = with_code(source, Code::VELL0033);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].message, "binding refers to `cuont`, which is not declared");
  EXPECT_EQ(found[0].suggestion, "state total={count}");
  EXPECT_EQ(found[0].span, line_span(source, 3));
  EXPECT_EQ(found[1].message, "binding refers to `uid`, which is not declared");
  EXPECT_EQ(found[1].span, line_span(source, 4));
  EXPECT_EQ(found[2].message, "binding refers to `x`, which is not declared");
  // The suggestion is the line with the name replaced where it was read.
  const auto near = with_code("page P\nstate uid=1\ndata u GET /a/{uid}/{uidd}\nlist u\n", Code::VELL0033);
  ASSERT_EQ(near.size(), 1u);
  EXPECT_EQ(near[0].suggestion, "data u GET /a/{uid}/{uid}");
}

// The suggestion replaces the whole reported line, so it is that line with
// only the misspelt name changed, where it was read; a line that does not
// hold the reference gets none.
TEST(CheckNames, TheSuggestionRewritesOnlyTheMisspeltName) {
  struct Case {
    const char* line;
    const char* suggestion;  // nullptr: none
  };
  const Case cases[] = {
      {"p{cuont}", "p{count}"},
      {"btn cuont {cuont}", "btn cuont {count}"},
      {"btn Go {count} {  cuont.x > 1 }", "btn Go {count} {  count.x > 1 }"},
      {"input value={ !cuont } | Count", "input value={ !count } | Count"},
      {"link Go href=\"/n/{cuont}\" {count}", "link Go href=\"/n/{count}\" {count}"},
      {"card cuont=1 {cuont}", "card cuont=1 {count}"},
      {"text cuont is {cuont}", "text cuont is {count}"},
      {"btn Add | cuont {cuont}", "btn Add | cuont {count}"},
      {"btn Add >cuont++", "btn Add >count++"},
      {"btn Add >count++; cuont = 1", "btn Add >count++; count = 1"},
      {"on {cuont} >count++", "on {count} >count++"},
      {"on mount >cuont = 2", "on mount >count = 2"},
  };
  for (const Case& c : cases) {
    const std::string source = std::string("page P\nstate count=0\n") + c.line + "\n";
    const auto found = with_code(source, Code::VELL0033);
    ASSERT_EQ(found.size(), 1u) << c.line;
    EXPECT_EQ(found[0].help, "did you mean `count`?") << c.line;
    EXPECT_EQ(found[0].suggestion, c.suggestion) << c.line;
  }
  // A node copied from a def is reported at the def's line, which reads the
  // parameter, not the misspelt argument.
  const auto copied = with_code(
      "page P\nstate count=0\ndef show value\n  p {value}\nshow {cuont}\n", Code::VELL0033);
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(copied[0].help, "did you mean `count`?");
  EXPECT_FALSE(copied[0].suggestion);
}

TEST(CheckNames, FarNamesGetTheDeclareHelpAndNoSuggestion) {
  const auto found = with_code("page P\nstate count=0\np {x}\n", Code::VELL0033);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].help, kUndeclaredHelpX);
  EXPECT_FALSE(found[0].suggestion);
}

TEST(CheckNames, WhichFirstNamesAreChecked) {
  struct Case {
    const char* binding;
    const char* reported;  // nullptr: nothing reported
  };
  const Case cases[] = {
      {"{true}", "true"},          {"{false}", "false"},
      {"{0}", nullptr},            {"{-1}", nullptr},
      {"{\"text\"}", "text"},      {"{_private}", "_private"},
      {"{émoji}", nullptr},        {"{1 + missing}", nullptr},
      {"{!gone}", "gone"},         {"{gone.count > 0}", "gone"},
      {"{count + missing}", nullptr},
  };
  for (const Case& c : cases) {
    const std::string source = std::string("page P\nstate count=0\np ") + c.binding + "\n";
    const auto found = with_code(source, Code::VELL0033);
    if (!c.reported) {
      EXPECT_TRUE(found.empty()) << c.binding;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.binding;
    EXPECT_EQ(found[0].message,
              std::string("binding refers to `") + c.reported + "`, which is not declared");
  }
}

TEST(CheckNames, EffectsSeeOnlyDocumentNames) {
  const std::string source =
      "page P\n"
      "state filter=all|open\n"
      "type Task {title}\n"
      "data tasks:Task[] GET /api/tasks\n"
      "on {filtr} >tasks.list\n"
      "on mount >count++\n"
      "on {title} >filter = open\n"
      "list tasks\n"
      "  text {title}\n";
  const Analysis analysis = analyse_builtin(source);
  const auto found = testing::with_code(analysis, Code::VELL0033);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].message, "effect trigger refers to `filtr`, which is not declared");
  EXPECT_EQ(found[0].suggestion, "on {filter} >tasks.list");
  EXPECT_EQ(found[0].span, line_span(source, 5));
  EXPECT_EQ(found[1].message, "effect action refers to `count`, which is not declared");
  EXPECT_EQ(found[1].span, line_span(source, 6));
  // A row field is in scope inside its repeater only.
  EXPECT_EQ(found[2].message, "effect trigger refers to `title`, which is not declared");
}

TEST(CheckNames, ActionsCheckTheFirstNameOfEachTarget) {
  const std::string source =
      "page P\n"
      "state count=0\n"
      "btn Go >;;count++;\n"
      "btn Add >++\n"
      "btn Two >cnt++; totl = 1\n";
  const auto found = with_code(source, Code::VELL0033);
  EXPECT_EQ(messages(found), (Names{"action refers to `cnt`, which is not declared",
                                    "action refers to `totl`, which is not declared"}));
  EXPECT_EQ(found[0].suggestion, "btn Two >count++; totl = 1");
  EXPECT_EQ(found[1].span, line_span(source, 5));
}

TEST(CheckNames, EveryOccurrenceIsReported) {
  const std::string source =
      "page P\n"
      "card {nope} title={nope} note=\"about {nope}\" | and {nope}\n";
  const auto found = with_code(source, Code::VELL0033);
  ASSERT_EQ(found.size(), 4u);
  for (const Diagnostic& d : found) EXPECT_EQ(d.span, line_span(source, 2));
}

TEST(CheckNames, JsDeclarationsCountEverywhere) {
  const std::string source =
      "page P\n"
      "p {total}\n"
      "card\n"
      "  js calc\n"
      "    const total = 1\n";
  EXPECT_TRUE(with_code(source, Code::VELL0033).empty());
}

TEST(CheckNames, RowFieldsExtendTheScopeOfRepeaterChildren) {
  const std::string source =
      "page P\n"
      "type Task {title, done:bool}\n"
      "data tasks:Task[] GET /api/tasks\n"
      "list tasks\n"
      "  text {title}\n"
      "  row\n"
      "    check {done}\n"
      "p {title}\n";
  const auto found = with_code(source, Code::VELL0033);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].span, line_span(source, 8));
}

TEST(CheckNames, NestedRepeatersSeeTheFieldsOfEveryEnclosingRow) {
  const std::string source =
      "page P\n"
      "type Task {title}\n"
      "type Sub {label}\n"
      "data tasks:Task[] GET /api/tasks\n"
      "data subs:Sub[] GET /api/subs\n"
      "list tasks\n"
      "  text {title}\n"
      "  list subs\n"
      "    text {label} of {title}\n"
      "    text {titel} {lable}\n"
      "  text {label}\n";
  const auto found = with_code(source, Code::VELL0033);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].suggestion, "text {title} {lable}");
  EXPECT_EQ(found[1].suggestion, "text {titel} {label}");
  EXPECT_EQ(found[1].span, line_span(source, 10));
  EXPECT_EQ(found[2].message, "binding refers to `label`, which is not declared");
  EXPECT_EQ(found[2].span, line_span(source, 11));
}

// A row type met again further in keeps its place in the order at its
// outermost repeater: ties go to the names of the outer rows, in the one
// walk of the analysis and in the name pass alone.
TEST(CheckNames, ARowTypeNestedInItselfKeepsTheOuterOrder) {
  const std::string source =
      "page P\n"
      "type A {ab, k1}\n"
      "type B {aa, k2}\n"
      "data alist:A[] GET /a\n"
      "data blist:B[] GET /b\n"
      "list alist\n"
      "  list blist\n"
      "    list alist\n"
      "      list blist\n"
      "        text {ac} {k3} {aa} {k1} {k2} {ab}\n";
  const Registry& registry = Registry::shared_builtin();
  const ParseResult parsed = parse(source, registry);
  DiagnosticList alone;
  check_names(parsed.document, registry, alone);
  for (const DiagnosticList& found : {with_code(source, Code::VELL0033), alone}) {
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].message, "binding refers to `ac`, which is not declared");
    EXPECT_EQ(found[0].help, "did you mean `ab`?");
    EXPECT_EQ(found[1].message, "binding refers to `k3`, which is not declared");
    EXPECT_EQ(found[1].help, "did you mean `k1`?");
  }
}

// Every reference of a line is reported at the whole line and each aimed
// suggestion is a copy of it: past the first, a line's copies stop at
// kAimedLineBytes in all. A line of 998 bytes keeps four, the first four;
// one of 12,002 keeps its first alone. Each finding keeps its help.
TEST(CheckNames, ALinesAimedSuggestionsStopAtItsBudget) {
  for (const size_t holes : {166u, 2000u}) {
    std::string line = "p ";
    for (size_t i = 0; i < holes; ++i) line += "{nmae}";
    const std::string source = "page P\nstate name=0\n" + line + "\n";
    const auto found = with_code(source, Code::VELL0033);
    ASSERT_EQ(found.size(), holes);
    const size_t kept = holes == 166u ? 4u : 1u;
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].help, "did you mean `name`?");
      if (i >= kept) {
        EXPECT_FALSE(found[i].suggestion) << i;
        continue;
      }
      std::string aimed = line;
      aimed.replace(2 + 6 * i, 6, "{name}");
      EXPECT_EQ(found[i].suggestion, aimed) << i;
    }
  }
}

// Where a reference stands is looked for only while its line has room:
// finding it may read the whole line, once per reference.
TEST(CheckNames, AFullLineIsNotReadAgain) {
  DeclaredNames declared;
  declared.add("name");
  const std::string text = "p " + std::string(5000, 'x') + " {nmae} {nmae} {nmae}";
  AimedLine line{text};
  DiagnosticList found;
  size_t located = 0;
  for (const size_t at : {5004u, 5011u, 5018u}) {
    check_reference_in("nmae", Span{}, declared, found, "binding", line, [&] {
      ++located;
      return at;
    });
  }
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(located, 1u);
  EXPECT_EQ(found[0].suggestion, "p " + std::string(5000, 'x') + " {name} {nmae} {nmae}");
  EXPECT_FALSE(found[1].suggestion);
  EXPECT_FALSE(found[2].suggestion);
}

// Run alone, without the source its spans point into, the pass still
// reports a misspelt attribute placeholder, with nothing to aim a
// suggestion at.
TEST(CheckNames, WithoutTheSourceAMisspeltAttributeHasNoSuggestion) {
  const Registry registry = Registry::builtin();
  const ParseResult parsed = parse("page P\nstate s=\"\"\ncard title=\"a {sx}\"\n  p x\n", registry);
  DiagnosticList found;
  check_names(parsed.document, registry, found);
  ASSERT_EQ(with_code(Analysis{{}, found}, Code::VELL0033).size(), 1u);
  EXPECT_FALSE(with_code(Analysis{{}, found}, Code::VELL0033)[0].suggestion);
}

TEST(CheckNames, DeclaredStatesAndResourcesPass) {
  const std::string source =
      "page P\n"
      "state count=0\n"
      "type Task {title}\n"
      "data tasks:Task[] GET /api/tasks\n"
      "p {count} of {tasks.count}\n"
      "btn Add >count++\n";
  EXPECT_TRUE(with_code(source, Code::VELL0033).empty());
}

// A scope keeps each name once, at its first place, and finds it, and the
// names of the scopes around it, however many it holds.
TEST(DeclaredNames, FindsEachNameOnceInOrderThroughOuterScopes) {
  DeclaredNames outer;
  for (int i = 0; i < 5000; ++i) outer.add("name" + std::to_string(i));
  for (int i = 0; i < 5000; i += 7) outer.add("name" + std::to_string(i));
  outer.add("");
  outer.add("");
  ASSERT_EQ(outer.ordered.size(), 5001u);
  EXPECT_EQ(outer.ordered[4999], "name4999");
  EXPECT_EQ(outer.ordered[5000], "");
  DeclaredNames inner;
  inner.outer = &outer;
  inner.add("title");
  inner.add("name3");  // already outside: the inner scope keeps its own copy
  for (const char* name : {"name0", "name4999", "", "title", "name3"}) EXPECT_TRUE(inner.contains(name)) << name;
  for (const char* name : {"name5000", "nam", "name00", "titl", "Title"}) EXPECT_FALSE(inner.contains(name)) << name;
  EXPECT_FALSE(outer.contains("title"));
  EXPECT_FALSE(DeclaredNames{}.contains(""));
}

// A name misspelt again is answered as it was, and afresh once any scope of
// the chain has gained a name, in the long scope (searched by its index) and
// the short one alike.
TEST(DeclaredNames, ARepeatedSearchSeesNamesAddedSinceTheLast) {
  DeclaredNames outer;
  for (int i = 0; i < 100; ++i) outer.add("name" + std::to_string(i));
  DeclaredNames inner;
  inner.outer = &outer;
  inner.add("title");
  auto help_for = [&](std::string_view word) {
    DiagnosticList found;
    check_reference(word, Span{}, inner, found, kBindingContext);
    return found.size() == 1 ? found[0].help.value_or("") : std::string("?");
  };
  const std::string far = help_for("alphx");
  EXPECT_EQ(far.find("did you mean"), std::string::npos) << far;
  EXPECT_EQ(help_for("alphx"), far);
  EXPECT_EQ(help_for("titel"), "did you mean `title`?");
  outer.add("alpha");
  EXPECT_EQ(help_for("alphx"), "did you mean `alpha`?");
  inner.add("alphy");
  EXPECT_EQ(help_for("alphx"), "did you mean `alpha`?");  // the outer name comes first
  EXPECT_EQ(help_for("zeta"), help_for("zeta"));
  inner.add("zet");
  EXPECT_EQ(help_for("zeta"), "did you mean `zet`?");
}

// Past the size where the filter stands in front, every declared name is
// still found, in whichever table holds it, and near misses are not: the
// filter may only turn away names never added.
TEST(DeclaredNames, LargeTablesFindEveryNameBehindTheirFilter) {
  constexpr size_t count = AbsentFilter::kFrom;  // past the filter's start in both tables
  DeclaredNames declared;
  std::vector<State> states(count);
  FirstByName<State> first;
  for (size_t i = 0; i < count; ++i) {
    states[i].name = "name" + std::to_string(i);
    declared.add(states[i].name);
    first.add(states[i]);
  }
  size_t found = 0;
  size_t misspelt_found = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::string misspelt = "nmae" + std::to_string(i);
    found += declared.contains(states[i].name) && first.find(states[i].name) == &states[i];
    misspelt_found += declared.contains(misspelt) || first.find(misspelt) != nullptr;
  }
  EXPECT_EQ(found, count);
  EXPECT_EQ(misspelt_found, 0u);
  EXPECT_EQ(declared.ordered.size(), count);
}

}  // namespace
}  // namespace vell
