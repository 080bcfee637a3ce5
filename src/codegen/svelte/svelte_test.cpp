#include "codegen/svelte/svelte.h"

#include <gtest/gtest.h>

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
}

}  // namespace
}  // namespace vell
