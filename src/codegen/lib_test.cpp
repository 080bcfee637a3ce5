/*
 * Pins down the shared code generator helpers by exact result: gap warnings, component names,
 * origins, sorted lists, capitalising, the builtin registry and the set of declarations a document
 * reads. The text helpers run through tables of input and expected output, so a new rule is
 * covered by adding a row. The last test parses a whole document and checks the early-stopping
 * walk against the full one, used_names. The tests keep no state between them and can run in any
 * order.
 */
#include "codegen/lib.h"

#include <gtest/gtest.h>

#include "codegen/testing.h"

namespace vell {
namespace {

// The help text is chosen by an exact comparison with "html", so "HTML" gets the same help as "wc"
// and "react".
TEST(ReportGap, MessageAndHelpByBackendText) {
  const std::string html_help =
      "the emitted markup marks the gap with `data-vell-inert`; a construct that needs a runtime "
      "cannot work in a no-JavaScript backend";
  const std::string other_help =
      "tracked in ROADMAP.md Phase 3; the emitted file marks the gap with a TODO";
  DiagnosticList notes;
  const Span span{4, 9, 2, 3};
  // Each call appends one diagnostic, so the indexes below follow the order of these calls.
  report_gap_str(notes, "wc", span, "a repeater with no source");
  report_gap(notes, "html", span, std::string("x"));
  report_gap_str(notes, "HTML", span, "y");
  report_gap_str(notes, "react", span, "z");
  // An assertion that ends the test, since the lines below index up to notes[3].
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0].message, "`wc` backend: a repeater with no source");
  EXPECT_EQ(notes[1].message, "`html` backend: x");
  for (const Diagnostic& d : notes) {
    EXPECT_EQ(d.code(), "VELL0030");
    EXPECT_EQ(d.code_id, Code::VELL0030);
    EXPECT_EQ(d.severity, Severity::Warning);
    EXPECT_FALSE(d.suggestion.has_value());
    EXPECT_EQ(d.span, span);
  }
  EXPECT_EQ(notes[0].help, other_help);
  EXPECT_EQ(notes[1].help, html_help);
  EXPECT_EQ(notes[2].help, other_help);
  EXPECT_EQ(notes[3].help, other_help);
}

TEST(ComponentName, PageNames) {
  // Separators are dropped and the next kept character is upper-cased, while the rest of a word
  // keeps its case: "iPhone" gives "IPhone". "2048 game" first becomes "2048Game", which starts
  // with a digit, so "Page" goes in front. "--- " leaves nothing, and "Page" stands alone.
  const std::pair<const char*, const char*> cases[] = {
      {"todo list", "TodoList"},
      {"todo-list", "TodoList"},
      {"my-app beta", "MyAppBeta"},
      {"x_y", "XY"},
      {"iPhone", "IPhone"},
      {"TODO", "TODO"},
      {"2048 game", "Page2048Game"},
      {"--- ", "Page"},
      {"", "Page"},
      {"straße", "Straße"},
      {"ßig", "SSig"},
      {"éclair", "Éclair"},
      {"日本 語", "日本語"},
      // Characters that are numeric but cannot stand in a JavaScript
      // identifier separate words like any other separator.
      {"a½b", "AB"},
      {"x²y", "XY"},
      // A digit of another script cannot start an identifier either.
      {"\u0663abc", "Page\u0663abc"},
      {"\u0663", "Page\u0663"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(component_name(name), expected) << name;
}

TEST(ComponentName, OfDocument) {
  Document document;
  EXPECT_EQ(component_name(document), "Page");
  document.page = Page{};
  document.page->name = "todo list";
  EXPECT_EQ(component_name(document), "TodoList");
}

TEST(OriginOf, Urls) {
  // The host ends at the first slash, backslash, "?" or "#", and what precedes its last "@" is
  // cut: "a@b@host:1" leaves "host:1", and "user@" leaves an empty host, which is refused. The
  // scheme is compared by exact bytes, so "HTTPS" gives the empty text.
  const std::pair<const char*, const char*> cases[] = {
      {"/api/todos", "self"},
      {"/", "self"},
      // Protocol-relative: another host, never the page's own origin.
      {"//cdn.example/x", "cdn.example"},
      {"//cdn.example:8080?q", "cdn.example:8080"},
      {"/\\evil.example/x", "evil.example"},
      {"//user@evil.example/x", "evil.example"},
      {"///x", ""},
      {"https://api:8443/x?y=1", "https://api:8443"},
      {"http://host#frag", "http://host"},
      {"http://Host.Example", "http://Host.Example"},
      {"HTTPS://host/", ""},
      {"ftp://host/x", ""},
      {"https:///x", ""},
      {"api/todos", ""},
      {"", ""},
      // Credentials never reach a CSP.
      {"https://user:pw@host/x", "https://host"},
      {"https://a@b@host:1/x", "https://host:1"},
      {"https://user@/x", ""},
      // Only a plain host and port reach a policy.
      {"https://a.example;script-src/x", ""},
      {"https://a.example,b.example/x", ""},
      {"https://a example/x", ""},
      {"//a.example;b/x", ""},
      {"https://{host}/x", ""},
      {"https://[::1]:80/x", ""},
      {"https://host:/x", ""},
      {"https://host:8a/x", ""},
      {"https://:80/x", ""},
      {"https://x-1.Example.com:443", "https://x-1.Example.com:443"},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(origin_of(url), expected) << url;
}

TEST(SortDistinct, EachTextOnceInByteOrder) {
  std::vector<std::string> list{"self", "https://b", "https://B", "self", "https://b", "http://b", "https://b:8", ""};
  sort_distinct(list);
  EXPECT_EQ(list, (std::vector<std::string>{"", "http://b", "https://B", "https://b", "https://b:8", "self"}));
  std::vector<std::string> none;
  sort_distinct(none);
  EXPECT_TRUE(none.empty());
}

TEST(Capitalize, FirstCharacterOnly) {
  EXPECT_EQ(capitalize(""), "");
  EXPECT_EQ(capitalize("élan"), "Élan");
  // The full mapping may turn one character into two, so the result can have more characters than
  // the input.
  EXPECT_EQ(capitalize("ßa"), "SSa");
  EXPECT_EQ(capitalize("9lives"), "9lives");
  EXPECT_EQ(capitalize("aBC"), "ABC");
  EXPECT_EQ(default_href(), "#");
}

TEST(CodegenRegistry, FullBuiltinVocabulary) {
  const Registry& registry = codegen_registry();
  EXPECT_EQ(registry.level, Level::App);
  EXPECT_NE(registry.get("btn"), nullptr);
  EXPECT_NE(registry.get("table"), nullptr);  // app-level tags included
  // Compares addresses: repeated calls must return the same object, not an equal copy.
  EXPECT_EQ(&registry, &codegen_registry());
}

// The declared names read anywhere, however late: the walk that stops early
// must never stop before the last root that reads one.
TEST(UsedDeclarations, SameAsUsedNamesForEveryDeclaration) {
  // Spreads the reads over different places: `a` only in another state's initial value, `b` only
  // in a resource's path, `byEffect` only in the effect line.
  std::string source =
      "state a=0\nstate b=0\nstate late=0\nstate never=0\nstate init={a}\nstate byEffect=0\n"
      "data items:Item[] GET /api/items/{b}\ndata rows:Item[] GET /api/rows\n"
      "type Item {id}\non {byEffect} >items.list\n";
  // Forty cards put the only read of `late` in the very last root, far behind the first ones.
  for (int i = 0; i < 40; ++i) source += "card\n  text Hello {init}\n";
  source += "list rows\n  text {item.id}\ntext \"{late}\"\n";
  const Document document = testing::doc(source);
  const NameSet all = used_names(document);
  const NameSet declared = used_declarations(document);
  // Asks name by name instead of comparing the sets, because used_names may also hold names that
  // are not declared.
  for (const State& state : document.states)
    EXPECT_EQ(declared.contains(state.name), all.contains(state.name)) << state.name;
  for (const Resource& resource : document.resources)
    EXPECT_EQ(declared.contains(resource.name), all.contains(resource.name)) << resource.name;
  // Agreement alone would also hold if both sets missed a name, so the expected names are spelled
  // out.
  for (std::string_view name : {"a", "b", "late", "init", "byEffect", "items", "rows"})
    EXPECT_TRUE(declared.contains(name)) << name;
  EXPECT_FALSE(declared.contains("never"));
}

}  // namespace
}  // namespace vell
