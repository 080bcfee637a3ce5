#include "codegen/wc/actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codegen/testing.h"

namespace vell::wc {
namespace {

constexpr std::string_view kSource =
    "type Todo {id, title, done: bool}\n"
    "state count=0\nstate tab=home|settings\nstate draft=\"\"\n"
    "data todos: Todo[] GET /api/todos\n"
    "  add POST /api/todos\n"
    "  remove DELETE /api/todos/{id}\n"
    "  save PATCH /api/todos/{id}\n";

struct Fixture {
  Document document = testing::doc(kSource);
  NameTable names;
  DiagnosticList notes;
  WcBindings bindings;
  WcBindings in_row;  // the collector of a repeater row
  ExprScope scope;
  ExprScope row;

  Fixture() {
    for (const State& s : document.states) names.claim(s.name);
    for (const Resource& r : document.resources) names.claim(r.name);
    bindings.resource_names = {"todos"};
    bindings.document = &document;
    bindings.names = &names;
    bindings.notes = &notes;
    scope = ExprScope().with_collections({"todos"});
    scope.state_prefix = "this.#state.";
    scope.names = &names;
    row = ExprScope({"id", "title", "done"}).with_collections({"todos"});
    row.state_prefix = "this.#state.";
    row.names = &names;
    in_row = bindings;
    in_row.in_row = true;
  }
};

TEST(LowerWcAction, Statements) {
  struct Case {
    std::string_view action;
    bool in_row;
    std::string_view expected;
  };
  const Case cases[] = {
      {"count++", false, "this.#set({ count: this.#state.count + 1 });"},
      {" count -- ", false, "this.#set({ count: this.#state.count - 1 });"},
      // A member of the state's own domain is a value, not a state read.
      {"tab = settings", false, "this.#set({ tab: \"settings\" });"},
      {"tab = \"home\"", false, "this.#set({ tab: \"home\" });"},
      {"count = count + 2", false, "this.#set({ count: (this.#state.count + 2) });"},
      {"todos.list", false, "this.todosList();"},
      {"todos.add{title: draft, done: false}", false,
       "this.todosAdd({ title: this.#state.draft, done: false });"},
      // Commas inside a string do not split the body.
      {"todos.add{title: \"a, b\"}", false, "this.todosAdd({ title: \"a, b\" });"},
      {"todos.add{title: \"a; b\"}; count++", false,
       "this.todosAdd({ title: \"a; b\" }); this.#set({ count: this.#state.count + 1 });"},
      {"todos.add{}", false, "this.todosAdd({  });"},
      // Only a mutation about one row gets the row; in a row `add` still sends only its body.
      {"todos.remove", true, "this.todosRemove(item, {});"},
      {"todos.add{title: title}", true, "this.todosAdd({ title: item.title });"},
      {"count++; todos.list", false, "this.#set({ count: this.#state.count + 1 }); this.todosList();"},
      {";;", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    Fixture f;
    EXPECT_EQ(lower_wc_action(c.in_row ? f.in_row : f.bindings, c.action, c.in_row ? f.row : f.scope,
                              std::nullopt, Span{}),
              c.expected)
        << c.action;
    EXPECT_TRUE(f.notes.empty()) << c.action;
  }
}

TEST(LowerWcAction, RowToggleOnlyInsideARow) {
  Fixture f;
  EXPECT_EQ(lower_wc_action(f.in_row, "todos.save", f.row, "done", Span{}),
            "this.todosSave(item, { done: !item.done });");
  // Outside a row there is no `item` to toggle: the call is reported, never written.
  EXPECT_EQ(lower_wc_action(f.bindings, "todos.save", f.scope, "done", Span{}), "");
  EXPECT_EQ(f.notes.size(), 1u);
}

// Anything that is not a lone "=" after a declared state, or a call of a
// method the module has, is reported and written as nothing.
TEST(LowerWcAction, WhatIsNoStatementIsReported) {
  for (std::string_view action : {">++", ">= 1", "count != 1", "count <= 1", "a == b", "nope = 1",
                                  "nope++", "todos.frobnicate", "item.done = true", "count ="}) {
    Fixture f;
    EXPECT_EQ(lower_wc_action(f.bindings, action, f.scope, std::nullopt, Span{}), "") << action;
    ASSERT_EQ(f.notes.size(), 1u) << action;
    EXPECT_EQ(f.notes[0].code(), "VELL0030");
  }
}

// A page may declare a resource twice; a call reaches the first, whose
// mutations are the ones the module writes, with the emit's index or none.
TEST(LowerWcAction, ACallReachesTheFirstResourceOfItsName) {
  for (const bool indexed : {false, true}) {
    Fixture f;
    f.document = testing::doc(std::string(kSource) + "data todos: Todo[] GET /b\n  purge POST /b\n");
    ASSERT_EQ(f.document.resources.size(), 2u);
    const DeclIndex decls(f.document);
    if (indexed) f.bindings.decls = &decls;
    EXPECT_EQ(lower_wc_action(f.bindings, "todos.add{}", f.scope, std::nullopt, Span{}), "this.todosAdd({  });");
    EXPECT_EQ(lower_wc_action(f.bindings, "todos.purge", f.scope, std::nullopt, Span{}), "") << indexed;
    EXPECT_EQ(f.notes.size(), 1u) << indexed;
  }
}

}  // namespace
}  // namespace vell::wc
