/*
 * These tests pin down how top-level directive lines (`page`, `data`, `state`, `store`, `type`,
 * `on`, `def`) are parsed. Table-driven cases run short sources at the app or core level and list
 * the expected findings with exact texts and spans. The `Directives` tests instead look at the
 * records left in the document, including what a faulty line still leaves behind. A last test,
 * built only with glibc, measures the heap a parsed state with a very long domain keeps in use.
 */
#include "ast/text_testing.h"
#include "parser/directives.h"

#include <gtest/gtest.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <string>

#include "parser/lib.h"
#include "parser/test_util.h"

namespace vell {
namespace {

using testing::check_cases;

constexpr Severity E = Severity::Error;
constexpr Severity W = Severity::Warning;

// Appended to the reason given in each VELL0091 help below, so the ending of those texts is
// written once.
const std::string level_help_tail = "; `vell explain VELL0091` describes the two levels";
// Gives the VELL0091 message for a construct: `data` yields "`data` is an app-level construct,
// and…". The wording must match the parser's to the letter, since the tables hold whole messages.
std::string level_message(std::string_view construct) {
  std::string message = "`";
  message += construct;
  message += "` is an app-level construct, and this document is being compiled at the core level";
  return message;
}
const std::string page_keys = "`page` accepts `title`, `description`, `lang` and `dir`";
const std::string method_help = "one of: GET, POST, PUT, PATCH, DELETE, HEAD";
const std::string no_trigger_help = "`on mount >tasks.list`, or `on {filter} >tasks.list`";
const std::string bad_trigger_help = "the trigger is `mount`, or a binding like `on {filter}`";
const std::string no_action_help = "add `>` and what should happen: `on mount >tasks.list`";
const std::string registry_def_help = "choose another name; a `def` may add a tag but not redefine one";
const std::string empty_def_help = "indent the elements the component should produce";

// Keeps the document and drops the findings, so a test that uses it can feed lines that report
// errors and check only what was recorded.
Document parse_app(std::string_view source) { return parse(source, Registry::builtin()).document; }

TEST(DirectiveDiagnostics, Page) {
  // A case holds a name, the source, whether it is compiled at the core level, and the expected
  // findings in report order. A span is {start, end, line, column}: byte offsets from 0 with the
  // end excluded, then line and column from 1. In `page X dir=RTL` the key `dir` fills bytes 7 to
  // 9, hence {7, 10, 1, 8}. The suggestion for an unknown key follows its first letter, not its
  // closeness: `dri` gets `description` although `dir` is nearer. The match is case-sensitive, so
  // `Title` gets the full list of keys.
  check_cases({
      {"bad dir", "page X dir=RTL", false,
       {{"VELL0081", E, "`dir` must be `ltr` or `rtl`, not `RTL`", "text direction has exactly two values",
         {}, {7, 10, 1, 8}}}},
      {"t names title", "page X titel=a", false,
       {{"VELL0032", W, "`page` does not accept the attribute `titel`", "did you mean `title`?", {},
         {7, 12, 1, 8}}}},
      {"d names description, also for dir", "page X dri=ltr", false,
       {{"VELL0032", W, "`page` does not accept the attribute `dri`", "did you mean `description`?", {},
         {7, 10, 1, 8}}}},
      {"l names lang", "page X lng=en", false,
       {{"VELL0032", W, "`page` does not accept the attribute `lng`", "did you mean `lang`?", {},
         {7, 10, 1, 8}}}},
      {"other letters list the keys", "page X name=a =b Title=c", false,
       {{"VELL0032", W, "`page` does not accept the attribute `name`", page_keys, {}, {7, 11, 1, 8}},
        {"VELL0032", W, "`page` does not accept the attribute `Title`", page_keys, {}, {17, 22, 1, 18}}}},
      {"pairs are found from the third token", "page title=\"T\"", false, {}},
      {"no page diagnostics at core", "page X title=a", true, {}},
  });
}

TEST(DirectiveDiagnostics, DataAndState) {
  // A wrong method is reported on its own word, but a mutation without a method on the whole
  // mutation less its indentation: `data t GET /a` and its line feed take 14 bytes, two spaces
  // follow, so `add /api/tasks` spans 16 to 30. A repeated name is reported at each later
  // declaration and not at the first, so three `state a` lines give two findings. The message says
  // `state` even when the repeat was written `store`.
  check_cases({
      {"capitalised non-method", "data x GETS /a", false,
       {{"VELL0083", E, "`GETS` is not an HTTP method", method_help, {}, {7, 11, 1, 8}}}},
      {"the level comes first", "data x GETS /a", true,
       {{"VELL0091", E, level_message("data"), "a resource declares a network request" + level_help_tail,
         {}, {0, 14, 1, 1}},
        {"VELL0083", E, "`GETS` is not an HTTP method", method_help, {}, {7, 11, 1, 8}}}},
      {"short or lower-case words are ignored", "data x get OK /a", false, {}},
      {"mutation without a method", "data t GET /a\n  add /api/tasks", false,
       {{"VELL0021", E, "mutation `add` has no HTTP method",
         "e.g. `add POST /api/tasks {title} optimistic:prepend`", {}, {16, 30, 2, 3}}}},
      {"mutation words are not checked as methods", "data t GET /a\n  add POST GETS /x", false, {}},
      {"state and store share one name space", "state count=0\nstore count=0", true,
       {{"VELL0091", E, level_message("state"), "mutable state needs a runtime" + level_help_tail, {},
         {0, 13, 1, 1}},
        {"VELL0091", E, level_message("store"), "mutable state needs a runtime" + level_help_tail, {},
         {14, 27, 2, 1}},
        {"VELL0040", E, "state `count` is declared more than once", {}, {}, {14, 27, 2, 1}}}},
      {"one duplicate report per line", "state a\nstate a\nstate a", false,
       {{"VELL0040", E, "state `a` is declared more than once", {}, {}, {8, 15, 2, 1}},
        {"VELL0040", E, "state `a` is declared more than once", {}, {}, {16, 23, 3, 1}}}},
      {"nothing after =", "state draft=", false,
       {{"VELL0021", E, "expected a value after `=`", "e.g. `state count=0` or `state draft=\"\"`", {},
         {0, 12, 1, 1}}}},
  });
}

TEST(DirectiveDiagnostics, EffectsAndDefs) {
  // One line can report several faults over the same span: a bare `on` at the core level gives the
  // level, the trigger and the action findings, in that order. Whether a `def` name is taken
  // depends on the level, as `modal` is free at core and refused at app. A body whose only line is
  // faulty counts as empty, so `def a-b` over `"x"` reports the bad line first and the missing
  // body after it.
  check_cases({
      {"unknown trigger", "on load >x", false,
       {{"VELL0098", E, "`on load` is not a trigger", bad_trigger_help, {}, {0, 10, 1, 1}}}},
      {"no action", "on mount", false,
       {{"VELL0098", E, "this effect has no action to run", no_action_help, {}, {0, 8, 1, 1}}}},
      {"nothing at all, at core", "on", true,
       {{"VELL0091", E, level_message("on"), "an effect runs code when something changes" + level_help_tail,
         {}, {0, 2, 1, 1}},
        {"VELL0098", E, "`on` needs a trigger", no_trigger_help, {}, {0, 2, 1, 1}},
        {"VELL0098", E, "this effect has no action to run", no_action_help, {}, {0, 2, 1, 1}}}},
      {"a trigger of another kind", "on \"x\" >y", false,
       {{"VELL0098", E, "`on` needs a trigger", no_trigger_help, {}, {0, 9, 1, 1}}}},
      {"empty body", "def price-row", false,
       {{"VELL0096", E, "`def price-row` has no body, so every call to it would expand to nothing",
         empty_def_help, {}, {0, 13, 1, 1}}}},
      {"registry tag", "def btn\n  card", false,
       {{"VELL0093", E, "`btn` is already a component in the registry", registry_def_help, {},
         {0, 7, 1, 1}}}},
      {"an app tag is free at core", "def modal\n  card\nmodal", true, {}},
      {"an app tag is taken at app", "def modal\n  card", false,
       {{"VELL0093", E, "`modal` is already a component in the registry", registry_def_help, {},
         {0, 9, 1, 1}}}},
      {"defined twice", "def row-x\n  card\ndef row-x\n  card", false,
       {{"VELL0093", E, "`row-x` is defined more than once", {}, {}, {17, 26, 3, 1}}}},
      {"body diagnostics come before the empty-body report", "def a-b\n  \"x\"", false,
       {{"VELL0020", E, "expected a tag name at the start of the line",
         "lines start with a tag, e.g. `card`, `btn`, `p`", {}, {10, 13, 2, 3}},
        {"VELL0096", E, "`def a-b` has no body, so every call to it would expand to nothing",
         empty_def_help, {}, {0, 7, 1, 1}}}},
  });
}

TEST(Directives, Page) {
  // `dir` is given twice on purpose, a good value and then a bad one, to show which of the two
  // stays.
  Document doc = parse_app("page Home title=\"My app\" lang=en dir=rtl description=x dir=bad");
  ASSERT_TRUE(doc.page);
  EXPECT_EQ(doc.page->name, "Home");
  EXPECT_EQ(doc.page->title, "My app");
  EXPECT_EQ(doc.page->lang, "en");
  EXPECT_EQ(doc.page->dir, "rtl");  // a bad value keeps the earlier one
  EXPECT_EQ(doc.page->description, "x");
  EXPECT_EQ(doc.page->span, (Span{0, 62, 1, 1}));

  struct Case {
    std::string source;
    std::string name;
  };
  // The name is the token after `page`, whatever its kind: an empty string is kept as an empty
  // name, a number gives its text, while a missing token or a binding falls back to `Page`. When a
  // document has two `page` lines, the later one's name is kept.
  for (const Case& c : std::vector<Case>{{"page", "Page"},
                                         {"page \"\"", ""},
                                         {"page {x}", "Page"},
                                         {"page 42", "42"},
                                         {"page title=\"T\"", "title"},
                                         {"page A\ncard\npage B", "B"}}) {
    Document d = parse_app(c.source);
    ASSERT_TRUE(d.page) << c.source;
    EXPECT_EQ(d.page->name, c.name) << c.source;
    // This holds for `page title="T"` too: `title` is taken as the name there, and attribute pairs
    // are looked for only after it.
    EXPECT_FALSE(d.page->title) << c.source;
  }
  // With no earlier good value to keep, a bad `dir` leaves the field unset.
  EXPECT_FALSE(parse_app("page X dir=RTL").page->dir);
  // A key with nothing after its `=` sets an empty title, which differs from the unset title of a
  // page without the key.
  EXPECT_EQ(parse_app("page X title=").page->title, "");
}

TEST(Directives, RecognitionIsExactAndTopLevel) {
  // `Page` with a capital is an ordinary tag, and `{x}` makes no node because an element must
  // start with a word. The indented `page` and `state` are read as children of `card`, since
  // directives are tried only on lines at the margin.
  auto result = parse("Page Home\n{x}\ncard\n  page Y\n  state s", Registry::builtin());
  EXPECT_FALSE(result.document.page);
  EXPECT_TRUE(result.document.states.empty());
  ASSERT_EQ(result.document.nodes.size(), 2u);
  EXPECT_EQ(result.document.nodes[0].tag, "Page");
  ASSERT_EQ(result.document.nodes[1].children.size(), 2u);
  EXPECT_EQ(result.document.nodes[1].children[0].tag, "page");

  // The body of a `def` is parsed as elements, so `page` and `data` inside it become tags and
  // leave the document's page and resources alone. `state s`, back at the margin, is a directive
  // again.
  Document def = parse_app("def card-row title, price\n  page X\n    data y\nstate s");
  ASSERT_EQ(def.defs.size(), 1u);
  EXPECT_EQ(def.defs[0].name, "card-row");
  EXPECT_EQ(def.defs[0].params, (std::vector<std::string>{"title", "price"}));
  ASSERT_EQ(def.defs[0].nodes.size(), 1u);
  EXPECT_EQ(def.defs[0].nodes[0].tag, "page");
  EXPECT_EQ(def.defs[0].nodes[0].children[0].tag, "data");
  EXPECT_FALSE(def.page);
  EXPECT_TRUE(def.resources.empty());
  EXPECT_EQ(def.states.size(), 1u);

  // Every def is recorded, whatever it reported.
  EXPECT_EQ(parse_app("def btn\n  card\ndef x-y\ndef x-y\n  card").defs.size(), 3u);
}

TEST(Directives, Types) {
  // A field without a colon gets the type `string`, while `due:` keeps an empty one. The split is
  // at the first colon, so `at : a:b` has the type `a:b`, and the empty pieces between commas are
  // dropped. A second `Task` is recorded beside the first, and a type may lack a name or fields.
  Document doc = parse_app("type Task {id, title, done:bool, due:, at : a:b ,, }\ntype Task\ntype {a}");
  ASSERT_EQ(doc.types.size(), 3u);
  const auto& fields = doc.types[0].fields;
  std::vector<std::pair<std::string, std::string>> got;
  for (const FieldDecl& f : fields) got.emplace_back(f.name, f.ty);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"id", "string"}, {"title", "string"}, {"done", "bool"}, {"due", ""}, {"at", "a:b"}}));
  EXPECT_TRUE(doc.types[1].fields.empty());
  EXPECT_EQ(doc.types[2].name, "");
  ASSERT_EQ(doc.types[2].fields.size(), 1u);
  EXPECT_EQ(doc.types[2].fields[0].name, "a");
}

TEST(Directives, Resources) {
  // The last match on a line wins: `add2` keeps the body {c}, `add3` the method GET, and `x` the
  // url `/b`. `GETS` is no method, so `x` stays at the default GET, whereas a mutation without a
  // method keeps an empty one.
  Document doc = parse_app(
      "data tasks:Task[] GET /api/tasks\n"
      "  add POST /api/tasks {title} optimistic:prepend\n"
      "  save PATCH /api/tasks/{id} {done} optimistic\n"
      "      drop DELETE /api/tasks/{id}\n"
      "  add2 /x {a, b} {c} optimistic:\n"
      "  add3 PUT optimistic:\"\" GET\n"
      "data other POST\n"
      "data x GETS /a /b\n");
  ASSERT_EQ(doc.resources.size(), 3u);
  const Resource& tasks = doc.resources[0];
  EXPECT_EQ(tasks.name, "tasks");
  EXPECT_EQ(tasks.ty, "Task[]");
  EXPECT_EQ(tasks.method, "GET");
  EXPECT_EQ(tasks.url, "/api/tasks");
  ASSERT_EQ(tasks.mutations.size(), 5u);
  const auto& m = tasks.mutations;
  EXPECT_EQ(m[0].name, "add");
  EXPECT_EQ(m[0].method, "POST");
  EXPECT_EQ(m[0].url, "/api/tasks");
  EXPECT_EQ(m[0].body, (std::vector<std::string>{"title"}));
  EXPECT_EQ(m[0].optimistic, "prepend");
  // A bare `optimistic` means `replace`, as does `optimistic:` with nothing after it; only an
  // explicit `""`, as in `add3`, gives an empty mode.
  EXPECT_EQ(m[1].optimistic, "replace");
  EXPECT_EQ(m[1].url, "/api/tasks/{id}");
  EXPECT_EQ(m[2].name, "drop");
  EXPECT_FALSE(m[2].optimistic);
  // `drop` is indented by six spaces, yet it is a mutation of `tasks` like its neighbours and not
  // a child of `save`.
  EXPECT_EQ(m[2].span.column, 7u);
  EXPECT_EQ(m[3].method, "");
  EXPECT_EQ(m[3].body, (std::vector<std::string>{"c"}));
  EXPECT_EQ(m[3].optimistic, "replace");
  EXPECT_EQ(m[4].method, "GET");
  EXPECT_EQ(m[4].optimistic, "");
  EXPECT_EQ(doc.resources[1].method, "POST");
  EXPECT_EQ(doc.resources[1].url, "");
  EXPECT_EQ(doc.resources[1].ty, "");
  EXPECT_EQ(doc.resources[2].method, "GET");
  EXPECT_EQ(doc.resources[2].url, "/b");
  EXPECT_TRUE(http_method("DELETE"));
  EXPECT_FALSE(http_method("get"));
  EXPECT_FALSE(http_method("OPTIONS"));
}

TEST(Directives, States) {
  // A domain needs alternatives that are words or strings: `all|open|done` has one and starts at
  // its first member, while `1|2` keeps only a number and `a b` only its first word. In the last
  // line the name is `on`, the stray word is skipped, and the value is what follows the `=`.
  Document doc = parse_app(
      "state draft\n"
      "state filter=all|open|done\n"
      "store count=0\n"
      "state n=1|2\n"
      "state x=a b\n"
      "state q=\"a b\" | \"c\"\n"
      "state draft2=\n"
      "state on ignored = true\n");
  ASSERT_EQ(doc.states.size(), 8u);
  const auto& s = doc.states;
  EXPECT_EQ(s[0].init.kind, Value::Kind::Str);
  EXPECT_EQ(s[0].init.text, "");
  EXPECT_TRUE(s[0].domain.empty());
  EXPECT_EQ(s[1].init.kind, Value::Kind::Word);
  EXPECT_EQ(s[1].init.text, "all");
  EXPECT_EQ(s[1].domain, (std::vector<std::string>{"all", "open", "done"}));
  EXPECT_EQ(s[2].name, "count");
  EXPECT_EQ(s[2].init.kind, Value::Kind::Number);
  EXPECT_TRUE(s[2].domain.empty());
  EXPECT_EQ(s[3].init.kind, Value::Kind::Number);
  EXPECT_TRUE(s[3].domain.empty());
  EXPECT_EQ(s[4].init.text, "a");
  EXPECT_TRUE(s[4].domain.empty());
  EXPECT_EQ(s[5].init.kind, Value::Kind::Str);
  EXPECT_EQ(s[5].domain, (std::vector<std::string>{"a b", "c"}));
  EXPECT_EQ(s[6].init.kind, Value::Kind::Str);
  // `draft2=` reports an error but is still recorded, with the same empty string as a state
  // without a value.
  EXPECT_EQ(s[6].init.text, "");
  EXPECT_EQ(s[7].name, "on");
  EXPECT_EQ(s[7].init.kind, Value::Kind::Bool);
}

TEST(Directives, Effects) {
  // Unlike a faulty `def`, a faulty effect is not recorded: `on load` has an unknown trigger and
  // the last `on mount` has no action, which leaves two of the four lines.
  Document doc = parse_app("on mount >tasks.list\non {filter} >tasks.list\non load >x\non mount");
  ASSERT_EQ(doc.effects.size(), 2u);
  // No binding is set for `mount`; for `{filter}` the field holds the expression without its
  // braces.
  EXPECT_FALSE(doc.effects[0].on);
  EXPECT_EQ(doc.effects[0].actions, (std::vector<std::string>{"tasks.list"}));
  EXPECT_EQ(doc.effects[1].on, "filter");
  EXPECT_EQ(doc.effects[1].span, (Span{21, 44, 2, 1}));
}

#if defined(__GLIBC__)
// A domain's members are views of the page: a page may list millions of
// them, and a string each held 32 bytes of record besides its text.
TEST(ParseState, ADomainHoldsItsMembersWithoutCopyingThem) {
  constexpr size_t n = 100'000;
  std::string source = "page P\nstate f=";
  for (size_t i = 0; i < n; ++i) {
    source += i ? "|v" : "v";
    source += std::to_string(i);
  }
  source += "\n";
  const auto in_use = [] {
    // Large blocks may be mapped on their own, outside the heap's count, so the bytes of both
    // kinds are added.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
  };
  // Read once the source is complete, so that its own buffer is in both readings and cancels out.
  const size_t before = in_use();
  const ParseResult parsed = parse(source, Registry::builtin());
  // Read while the result is still alive and before the assertions, so it counts what the result
  // holds and not the parser's working lists, already released by then.
  const size_t held = in_use() - before;
  ASSERT_EQ(parsed.document.states.size(), 1u);
  ASSERT_EQ(parsed.document.states[0].domain.size(), n);
  EXPECT_EQ(parsed.document.states[0].domain[n - 1], "v99999");
  // The document's copy of the page, and a view a member with the list's
  // room to grow: 16 bytes a member and a third more.
  EXPECT_LT(held, source.size() + n * 24) << held << " bytes held for " << n << " members";
}
#endif

}  // namespace
}  // namespace vell
