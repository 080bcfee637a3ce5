/*
 * Checks the exact JavaScript that action texts turn into, and the gap warnings for those that
 * cannot be lowered. A shared set of declarations is parsed afresh for each call of a helper,
 * which builds symbols and a scope, runs lower_react_action and returns both the text and the
 * messages. The tests cover actions outside a row, inside a row, and failures. A separate test
 * builds its own context to compare a supplied declaration index with none.
 */
#include "codegen/react/actions.h"

#include <gtest/gtest.h>

#include "codegen/testing.h"

namespace vell::react {
namespace {

// `add` has no placeholder in its URL and so takes the body alone, while `save` and `remove` name
// `{id}` and need the row. The two resources mark completion by different fields, `done` and
// `completed`, and `tab` has a closed domain.
constexpr std::string_view kDeclarations =
    "page A\n"
    "type Todo {id, title, done: bool}\n"
    "type Task {id, title, completed: bool}\n"
    "state count=0\n"
    "state draft=\"\"\n"
    "state tab=all|open|done\n"
    "data todos: Todo[] GET /api/todos\n"
    "  add POST /api/todos {title}\n"
    "  save PATCH /api/todos/{id} {done}\n"
    "  remove DELETE /api/todos/{id}\n"
    "data tasks: Task[] GET /api/tasks\n"
    "  save PATCH /api/tasks/{id} {completed}\n";

struct Lowered {
  std::string text;
  std::vector<std::string> gaps;
};

// `row_fields` is ignored unless `in_row` is true. Symbols writes to the same diagnostic list as
// the lowering, so anything it reported would show up in `gaps` too.
Lowered lower(std::string_view action, bool in_row, std::vector<std::string> row_fields = {}) {
  const Document document = testing::doc(kDeclarations);
  DiagnosticList notes;
  Symbols symbols(document, notes);
  ExprScope scope = ExprScope(in_row ? std::move(row_fields) : std::vector<std::string>{})
                        .with_collections({"todos", "tasks"})
                        .with_done_fields({{"tasks", "completed"}});
  // The scope only points at the table, so `symbols` has to outlive its use.
  scope.names = &symbols.table();
  // Domains and declarations stay null here, so the lowering builds its own declaration index.
  ActionContext context{document, symbols, notes};
  Lowered out;
  out.text = lower_react_action(context, action, Span{}, scope);
  out.gaps = testing::messages(notes);
  return out;
}

std::string gap(std::string_view statement) {
  return "`react` backend: does not yet lower action `" + std::string(statement) + "`";
}

TEST(LowerReactAction, StatementsOutsideARow) {
  // `list` returns before its arguments are looked at, so `{page: 2}` vanishes without a gap.
  // `{title}` has no value and yields no field, but the braces are already open, hence the two
  // blanks in `{  }`. `done` is in the domain of `tab` and gets quoted; `other` is not and stays
  // an expression.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"count++", "setCount(count + 1)"},
      {" count -- ", "setCount(count - 1)"},
      {"count++; ; count--", "setCount(count + 1); setCount(count - 1)"},
      {"todos.list", "todosList()"},
      {"todos.list{page: 2}", "todosList()"},
      {"todos.add{title: draft, done: false}", "todosAdd({ title: draft, done: false })"},
      {"todos.add", "todosAdd({})"},
      {"todos.add{title}", "todosAdd({  })"},
      // Commas and colons inside strings are the value's.
      {"todos.add{title: \"Milk, eggs: 2\"}", "todosAdd({ title: \"Milk, eggs: 2\" })"},
      {"todos.add{'odd key': 1}", "todosAdd({ \"'odd key'\": 1 })"},
      {"tab=done", "setTab(\"done\")"},
      {"tab = other", "setTab(other)"},
      {"count=0", "setCount(0)"},
      {"draft = \"\"", "setDraft(\"\")"},
  };
  for (const auto& [action, expected] : cases) {
    const Lowered got = lower(action, false);
    EXPECT_EQ(got.text, expected) << action;
    EXPECT_TRUE(got.gaps.empty()) << action;
  }
}

TEST(LowerReactAction, StatementsInARow) {
  const std::vector<std::string> todo = {"id", "title", "done"};
  EXPECT_EQ(lower("todos.remove", true, todo).text, "todosRemove(item, {})");
  // With no arguments, `save` in a row flips the completion field. The next case lacks that field
  // in its row and falls back to an empty body.
  EXPECT_EQ(lower("todos.save", true, todo).text, "todosSave(item, { done: !item.done })");
  EXPECT_EQ(lower("todos.save", true, {"id", "title"}).text, "todosSave(item, {})");
  EXPECT_EQ(lower("tasks.save", true, {"id", "title", "completed"}).text,
            "tasksSave(item, { completed: !item.completed })");
  // The row goes only to a mutation whose URL names a row field.
  EXPECT_EQ(lower("todos.add{title: title}", true, todo).text, "todosAdd({ title: item.title })");
}

TEST(LowerReactAction, WhatCannotBeLoweredIsReportedAndLeftOut) {
  // Each text must give exactly one gap that quotes it unchanged, and no output.
  const std::string_view cases[] = {
      "todos .add{x: 1}",  // a blank before the dot: no resource call
      "item.done=true",
      "go()",
      "count += 1",        // no single "=" after a state's name
      "count x = 1",
      "count == 1",
      "nope = 1",          // no such state
      "todos.",            // a resource and no method
      "todos.nope{a: 1}",  // no such mutation
      "todos.save",        // outside a row the row is missing
  };
  for (std::string_view action : cases) {
    const Lowered got = lower(action, false);
    EXPECT_EQ(got.text, "") << action;
    EXPECT_EQ(got.gaps, std::vector<std::string>{gap(action)}) << action;
  }
  // The lowered statement stands between two that fail, so this also shows that no stray `; ` is
  // left behind and that gaps keep the order of the statements.
  const Lowered mixed = lower("go(); count++; todos .x", false);
  EXPECT_EQ(mixed.text, "setCount(count + 1)");
  EXPECT_EQ(mixed.gaps, (std::vector<std::string>{gap("go()"), gap("todos .x")}));
}

// A page may declare a resource twice; a call reaches the first, whose
// mutations are the ones the file defines, with the emit's index or none.
TEST(LowerReactAction, ACallReachesTheFirstResourceOfItsName) {
  const Document document =
      testing::doc(std::string(kDeclarations) + "data todos: Todo[] GET /b\n  purge POST /b\n");
  // Two resources come from the shared declarations and one is added, so the duplicate is kept in
  // the document rather than merged.
  ASSERT_EQ(document.resources.size(), 3u);
  const DeclIndex decls(document);
  // The null pointer takes the path where the lowering makes its own index; both paths must agree.
  // The cast gives the two list elements one type.
  for (const DeclIndex* index : {static_cast<const DeclIndex*>(nullptr), &decls}) {
    DiagnosticList notes;
    Symbols symbols(document, notes);
    ExprScope scope;
    scope.names = &symbols.table();
    ActionContext context{document, symbols, notes, nullptr, index};
    EXPECT_EQ(lower_react_action(context, "todos.add", Span{}, scope), "todosAdd({})");
    EXPECT_EQ(lower_react_action(context, "todos.purge", Span{}, scope), "");
    EXPECT_EQ(testing::messages(notes), std::vector<std::string>{gap("todos.purge")});
  }
}

TEST(SetterName, FirstCharacterUpperCased) {
  EXPECT_EQ(setter_name("count"), "setCount");
  EXPECT_EQ(setter_name("isOpen"), "setIsOpen");
  // Upper-casing can lengthen the name: `ß` becomes `SS`.
  EXPECT_EQ(setter_name("\u00dfe"), "setSSe");
  EXPECT_EQ(setter_name(""), "set");
}

}  // namespace
}  // namespace vell::react
