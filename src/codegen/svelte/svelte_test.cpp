#include "codegen/svelte/svelte.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "codegen/testing.h"

namespace vell {
namespace {

std::string emit(std::string_view source) {
  OutputBudget budget;
  const BackendOutput out = Svelte().emit(testing::doc(source), budget);
  return out.files.at(0).contents;
}

constexpr std::string_view kTasks =
    "type Task {id, title, done: bool}\n"
    "state draft=\"\"\n"
    "state filter=all|open|done\n"
    "data tasks:Task[] GET /api/tasks/\n"
    "  add POST /api/tasks {title} optimistic:append\n"
    "  save PATCH /api/tasks/{id} optimistic\n"
    "  drop DELETE /api/tasks/{id} optimistic\n"
    "  clear DELETE /api/tasks optimistic\n";

TEST(SvelteResources, MutationsLoadsAndRows) {
  const std::string source = std::string(kTasks) +
                             "form >tasks.add{title: draft}\n"
                             "  input draft | New task\n"
                             "  btn Add\n"
                             "list tasks where={filter}\n"
                             "  check {done} >tasks.save\n"
                             "  p {title}\n"
                             "  btn Drop >tasks.drop\n"
                             "list tasks where={filter}\n"
                             "  p {title}\n";
  const std::string out = emit(source);
  const std::string_view expected[] = {
      "  let tasks = $state([]);\n  let tasksLoading = $state(true);\n",
      "    cached(\"/api/tasks/\", { signal: controller.signal })\n      .then((rows) => (tasks = rows))\n",
      "  $effect(tasksList);\n",
      // A body is a body: a mutation that is not bound to a row takes only it.
      "  async function tasksAdd(body = {}) {\n",
      "  async function tasksSave(item, body = {}) {\n",
      "      const res = await retrying(`/api/tasks/${encodeURIComponent(String(item.id))}`, {\n",
      "    tasks = tasks.filter((it) => it !== item);\n",
      "    tasks = [];\n",
      "      invalidate(\"/api/tasks\");\n",
      // The optimistic row has an id of its own and gives way to the server's.
      "        tasks = tasks.map((it) => (it.id === optimistic ? created : it));\n",
      "onsubmit={(e) => { e.preventDefault(); tasksAdd({ title: draft }); }}",
      "type=\"submit\"",
      // One derived name per list.
      "  const visibleTasks = $derived(",
      "  const visibleTasks_2 = $derived(",
      "{#each visibleTasks as item (item.id)}",
      "{#each visibleTasks_2 as item (item.id)}",
      "{#if tasksError}",
      "{:else if visibleTasks.length === 0}",
      // A row's box shows the flag and sends the flipped value.
      "checked={item.done} onchange={() => { tasksSave(item, { done: !item.done }); }}",
      "onclick={() => { tasksDrop(item, {}); }}",
  };
  for (std::string_view piece : expected) EXPECT_NE(out.find(piece), std::string::npos) << piece << "\n" << out;
  EXPECT_EQ(out.find("bind:checked={item"), std::string::npos);
  // Each runtime text once.
  const size_t retrying = out.find("async function retrying(");
  ASSERT_NE(retrying, std::string::npos);
  EXPECT_EQ(out.find("async function retrying(", retrying + 1), std::string::npos);
}

// Two resources may share a name; each writes all of its own mutations,
// also when the later one has more than the first.
TEST(SvelteResources, ALaterResourceOfTheSameNameWritesItsOwnMutations) {
  const std::string out = emit(
      "data tasks GET /api/a\n"
      "  add POST /api/a\n"
      "data tasks GET /api/b\n"
      "  add POST /api/b\n"
      "  drop DELETE /api/b\n"
      "  clear DELETE /api/b\n"
      "list tasks\n  p x\n");
  for (std::string_view piece : {"retrying(\"/api/a\"", "retrying(\"/api/b\"", "async function tasksDrop(",
                                 "async function tasksClear("}) {
    EXPECT_NE(out.find(piece), std::string::npos) << piece << "\n" << out;
  }
}

// A hole is lowered when each name in it is a row field, a state or one of
// the page's resources; a text with any other is written as it stands.
TEST(SvelteMarkup, HolesNameWhatThePageDeclares) {
  OutputBudget budget;
  const BackendOutput out = Svelte().emit(testing::doc("type T {id, title, done:bool}\n"
                                                       "state count=0\n"
                                                       "data tasks:T[] GET /t\n"
                                                       "text {tasks.open} of {count}\n"
                                                       "text {tasks.open} or {nope}\n"
                                                       "list tasks\n  text {title}\n"),
                                          budget);
  const std::string& file = out.files.at(0).contents;
  // Only the text naming `nope` keeps its braces as text.
  const std::string_view kept = "&#123;tasks.open&#125; or &#123;nope&#125;";
  EXPECT_NE(file.find(kept), std::string::npos) << file;
  EXPECT_EQ(file.find("&#123;"), file.find(kept)) << file;
  EXPECT_EQ(file.rfind("&#123;"), file.find(kept) + kept.rfind("&#123;")) << file;
  EXPECT_NE(file.find("{item.title}"), std::string::npos) << file;
  const std::vector<std::string> notes = testing::messages(out.diagnostics);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("does not yet lower the hole `{nope}`"), std::string::npos) << notes[0];
}

// A call reaches the first resource of its name, whose mutations the
// handlers are written against.
TEST(SvelteActions, ACallReachesTheFirstResourceOfItsName) {
  OutputBudget budget;
  const BackendOutput out = Svelte().emit(testing::doc("data tasks GET /api/a\n"
                                                       "  add POST /api/a\n"
                                                       "data tasks GET /api/b\n"
                                                       "  purge POST /api/b\n"
                                                       "btn Go >tasks.add\n"
                                                       "btn Go >tasks.purge\n"
                                                       "list tasks\n  p x\n"),
                                          budget);
  EXPECT_NE(out.files.at(0).contents.find("tasksAdd({})"), std::string::npos) << out.files.at(0).contents;
  const std::vector<std::string> notes = testing::messages(out.diagnostics);
  const std::string gap = "`svelte` backend: does not yet lower action `tasks.purge`";
  EXPECT_EQ(std::count(notes.begin(), notes.end(), gap), 1) << notes.size();
}

// A field name stands in the derived rows' code as a quoted member, which
// can neither end the expression nor the script element.
TEST(SvelteScript, SearchedFieldsNeverEndTheScriptBlock) {
  const std::string out = emit(
      "type C {id, x</script><img src=x onerror=alert(1)>}\n"
      "state search=\"\"\n"
      "data cs:C[] GET /api/c\n"
      "list cs where={search}\n  p x\n");
  EXPECT_NE(out.find("it[\"x<\\/script><img"), std::string::npos) << out;
  const size_t close = out.find("</script");
  ASSERT_NE(close, std::string::npos);
  EXPECT_EQ(out.find("</script", close + 1), std::string::npos) << out;
}

TEST(SvelteResources, GeneratedNamesNeverClash) {
  const std::string out = emit(
      "data rows:string[] GET /api/rows\n"
      "state item=1\n"
      "list rows\n  p {item}\n");
  EXPECT_NE(out.find(".then((rows) => (rows_2 = rows))"), std::string::npos) << out;
  EXPECT_NE(out.find("let item_2 = $state(1);"), std::string::npos) << out;
}

TEST(SvelteMarkup, RepeaterWithoutSourceAndTables) {
  OutputBudget budget;
  const BackendOutput out = Svelte().emit(testing::doc("list\n  p Hi\n"), budget);
  ASSERT_EQ(testing::messages(out.diagnostics).size(), 1u);
  EXPECT_EQ(testing::messages(out.diagnostics)[0], "`svelte` backend: a repeater needs a resource name");
  const std::string table = emit(std::string(kTasks) + "table tasks\n  p {title}\n");
  EXPECT_NE(table.find("<tr><td colspan=\"1\" class=\"h-12 animate-pulse rounded-md bg-slate-100\"></td></tr>"),
            std::string::npos)
      << table;
}

TEST(SvelteActions, DomainWordsAreTextAndUnknownStatementsAreLeftOut) {
  OutputBudget budget;
  const BackendOutput out =
      Svelte().emit(testing::doc("state view=list|board\nbtn Go >view=board; go(); alert(1)//++\n"), budget);
  const std::string& text = out.files.at(0).contents;
  EXPECT_NE(text.find("onclick={() => { view = \"board\"; }}"), std::string::npos) << text;
  EXPECT_EQ(text.find("alert"), std::string::npos);
  EXPECT_EQ(out.diagnostics.size(), 2u);
  // A ";" inside a quoted value ends no statement.
  const std::string quoted = emit("state note=\"\"\nbtn Set >note=\"a; b\"; note=\"c\"\np {note}\n");
  EXPECT_NE(quoted.find("onclick={() => { note = \"a; b\"; note = \"c\"; }}"), std::string::npos) << quoted;
}

// At level core an address is the web, mail, a relative path or (for an
// image) a data:image/ URL; anything else is not written.
TEST(SvelteMarkup, CoreAddressesKeepToSafeSchemes) {
  const struct {
    std::string_view source;
    std::string_view written;
    bool warned;
  } cases[] = {
      {"img src=\"javascript:alert(1)\" alt=\"x\"\n", "src=\"\" alt=\"x\"", true},
      {"img src=\" JaVa\tscript:alert(1)\" alt=\"x\"\n", "src=\"\" alt=\"x\"", true},
      {"img src=\"data:text/html,<b>\" alt=\"x\"\n", "src=\"\" alt=\"x\"", true},
      {"img src=\"data:image/png;base64,AA\" alt=\"x\"\n", "src={\"data:image/png;base64,AA\"}", false},
      {"img src=\"https://x.example/a.png\" alt=\"x\"\n", "src={\"https://x.example/a.png\"}", false},
      {"link Home /home\n", "href={\"/home\"}", false},
      {"btn Go https://x.example/a\n", "href={\"https://x.example/a\"}", false},
  };
  for (const auto& c : cases) {
    Document document = testing::doc(c.source);
    document.level = Level::Core;
    OutputBudget budget;
    const BackendOutput out = Svelte().emit(document, budget);
    const std::string& text = out.files.at(0).contents;
    EXPECT_NE(text.find(c.written), std::string::npos) << c.source << text;
    EXPECT_EQ(text.find("script:"), std::string::npos) << text;
    EXPECT_EQ(out.diagnostics.size(), c.warned ? 1u : 0u) << c.source;
  }
  // At level app the page's own address stands.
  const std::string app = emit("img src=\"data:text/plain,hi\" alt=\"x\"\n");
  EXPECT_NE(app.find("src={\"data:text/plain,hi\"}"), std::string::npos) << app;
}

// Svelte reads every "$" name as a rune or a store. A "$" name is never
// one a binding or an action can read, so such a state or resource is never
// declared; nothing in the markup may then name it.
TEST(SvelteNames, UndeclaredStatesAreNeverNamed) {
  const std::string unused = emit(
      "type R {id, name}\nstate $q=\"\"\nstate $t=a|b\ndata $rows:R[] GET /api/r\n"
      "input $q | Search\ntabs $t\nlist $rows\n  text {name}\n");
  EXPECT_EQ(unused.find("{$"), std::string::npos) << unused;
  EXPECT_EQ(unused.find("\"$rows\""), std::string::npos) << unused;
  EXPECT_NE(unused.find("{#each [] as item (item.id)}"), std::string::npos) << unused;
}

// A progress value the DOM cannot read as a number would throw as the
// component mounts.
TEST(SvelteMarkup, ProgressNumbersThatReadAsNoNumberAreLeftOut) {
  OutputBudget budget;
  const BackendOutput out = Svelte().emit(
      testing::doc("progress value=\"1\\\" x\" max=\" 4 \" aria=\"Upload\"\nprogress value=\"0.5\" max=inf aria=\"B\"\n"),
      budget);
  const std::string& text = out.files.at(0).contents;
  EXPECT_NE(text.find("disabled:opacity-40\" max={\" 4 \"} aria-label={\"Upload\"}>"), std::string::npos) << text;
  EXPECT_NE(text.find("value={\"0.5\"} aria-label={\"B\"}>"), std::string::npos) << text;
  EXPECT_EQ(testing::messages(out.diagnostics),
            (std::vector<std::string>{"`svelte` backend: `value=1\" x` is not a number, so it is not written",
                                      "`svelte` backend: `max=inf` is not a number, so it is not written"}));
}

TEST(SvelteScript, JsLinesNeverCloseTheScriptBlock) {
  const std::string out = emit("js\n  const a = \"</SCRIPT><script>alert(1)//\";\n  // <!-- x\np Hi\n");
  EXPECT_NE(out.find("  const a = \"<\\/SCRIPT><script>alert(1)//\";\n  // <\\!-- x\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("</script>"), out.rfind("</script>"));
}

TEST(SvelteMarkup, TierAndStatKeepTheirTexts) {
  OutputBudget budget;
  const BackendOutput out = Svelte().emit(
      testing::doc("state seats=3\ntier Pro \"$9\" \"Small teams\" featured >seats++\n"
                   "stat \"Seats\" {seats} delta={seats}\n"), budget);
  const std::string& text = out.files.at(0).contents;
  const std::string_view expected[] = {
      "<div class=\"rounded-xl border-2 border-slate-900 p-6 shadow-sm\">\n",
      "  <p class=\"mt-1 text-sm text-slate-500\">Small teams</p>\n",
      "  <p class=\"mt-4 text-3xl font-semibold\">$9</p>\n",
      "  <ul class=\"mt-6 space-y-2 text-sm text-slate-600\">\n  </ul>\n",
      "  <a href={\"#\"} class=\"mt-6 block rounded-md bg-slate-900 px-4 py-2 text-center text-sm font-medium "
      "text-white\">Choose</a>\n",
      "tabular-nums text-slate-900 dark:text-slate-100\">{seats}</dd>\n",
      "text-xs text-slate-500 dark:text-slate-400\">{seats}</dd>\n</dl>\n",
  };
  for (std::string_view piece : expected) EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
  ASSERT_EQ(out.diagnostics.size(), 1u);
  EXPECT_NE(out.diagnostics[0].message.find("an action on a `tier`"), std::string::npos);
}

// The script block is written before the markup, but its warnings follow
// the markup's; a hole that cannot be lowered warns at every use, although
// what lowers is lowered once.
TEST(SvelteNotes, MarkupWarningsComeBeforeTheScriptsAndRepeat) {
  OutputBudget budget;
  const BackendOutput out = Svelte().emit(
      testing::doc("state count=1\nstate total={count + more}\nstate more=2\nh1 {total}\n"
                   "btn \"Go {zz}\" >count++\nbtn \"Go {zz}\" >count++\n"),
      budget);
  const std::vector<std::string> messages = testing::messages(out.diagnostics);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_NE(messages[0].find("the hole `{zz}`"), std::string::npos) << messages[0];
  EXPECT_EQ(messages[1], messages[0]);
  EXPECT_NE(messages[2].find("the initial value `{count + more}` of `total`"), std::string::npos) << messages[2];
  const std::string& text = out.files.at(0).contents;
  constexpr std::string_view button = "onclick={() => { count++; }} type=\"button\">Go &#123;zz&#125;</button>";
  const size_t handler = text.find(button);
  ASSERT_NE(handler, std::string::npos) << text;
  EXPECT_NE(text.find(button, handler + 1), std::string::npos) << text;
  EXPECT_LT(text.find("</script>"), handler);
}

}  // namespace
}  // namespace vell
