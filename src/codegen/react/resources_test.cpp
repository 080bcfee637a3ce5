#include "codegen/react/resources.h"

#include <gtest/gtest.h>

#include "codegen/expr.h"
#include "codegen/react/memo.h"
#include "codegen/react/react.h"
#include "codegen/testing.h"

namespace vell::react {
namespace {

TEST(UrlRoots, PlaceholderRootsInFirstOrder) {
  using Roots = std::vector<std::string_view>;
  EXPECT_EQ(url_roots("/api/todos"), Roots{});
  EXPECT_EQ(url_roots("/api/users/{userId}/todos"), Roots{"userId"});
  EXPECT_EQ(url_roots("/api/a/{x.id}/b/{x.name}"), Roots{"x"});
  EXPECT_EQ(url_roots("/a/{b}/{}/{c}/{b}/{d"), (Roots{"b", "c"}));
}

TEST(InvalidationPrefix, UpToThePlaceholderWithoutTrailingSlashes) {
  EXPECT_EQ(invalidation_prefix("/api/todos/"), "/api/todos");
  EXPECT_EQ(invalidation_prefix("/api/users/{uid}/todos"), "/api/users");
  EXPECT_EQ(invalidation_prefix("/api/todos"), "/api/todos");
}

TEST(BusyTargets, OwnOrInheritedActionRootsOfBusyNodes) {
  const auto targets = [](std::string_view source) {
    std::vector<std::string> out;
    for (const std::string& root : busy_targets(testing::doc(source).nodes)) out.push_back(root);
    return out;
  };
  using Roots = std::vector<std::string>;
  // A busy button inside a form that adds a todo, with no action of its own.
  EXPECT_EQ(targets("form >todos.add{title: t}\n  row\n    btn Add busy=\"Adding\"\n"), Roots{"todos"});
  // Arithmetic is no root, and nothing above gives one.
  EXPECT_EQ(targets("btn Up busy=\"…\" >count++\n"), Roots{});
  // An arithmetic action does not hide the form's root from its button.
  EXPECT_EQ(targets("form >notes.add\n  btn Go busy=\"…\" >count++\n"), Roots{"notes"});
  EXPECT_EQ(targets("btn Save busy=\"…\" >todos.save\nbtn Go >a.b\n"), Roots{"todos"});
}

TEST(RowType, DeclaredElseAnObjectForMutationsElseUnknown) {
  const Document document = testing::doc(
      "page A\ntype Todo {id}\ndata a: Todo[] GET /a\ndata b GET /b\ndata c GET /c\n  add POST /c {x}\n");
  DiagnosticList notes;
  const Symbols symbols(document, notes);
  EXPECT_EQ(row_type(document, document.resources[0], symbols), "Todo");
  EXPECT_EQ(row_type(document, document.resources[1], symbols), "unknown");
  EXPECT_EQ(row_type(document, document.resources[2], symbols), "Record<string, unknown>");
}

// A mutation may send fields the row does not have; the body's type takes
// them, so that the call the page makes type-checks.
TEST(MutationBody, RowFieldsAndTheMutationsOwn) {
  const Document document = testing::doc(
      "page A\ntype Order {id, paid: bool}\ndata orders: Order[] GET /api/orders\n"
      "  pay PATCH /api/orders/{id} {paid}\n"
      "  refund POST /api/orders/{id}/refund {reason, paid, note, reason}\n"
      "data notes GET /api/notes\n  add POST /api/notes {text}\n");
  DiagnosticList notes;
  const Symbols symbols(document, notes);
  RowTypes types(document);
  const std::string orders = resource_section(document, document.resources[0], symbols, false, types);
  EXPECT_NE(orders.find("async (item: Order, body: Partial<Order> = {}) => {"), std::string::npos);
  EXPECT_NE(orders.find("async (item: Order, body: Partial<Order & { reason: unknown; note: unknown }> = {}) => {"),
            std::string::npos);
  const std::string untyped = resource_section(document, document.resources[1], symbols, false, types);
  EXPECT_NE(untyped.find("async (body: Partial<Record<string, unknown>>) => {"), std::string::npos);

  // The fields are the last declaration's of the row type's name.
  const Document redeclared = testing::doc(
      "page A\ntype Order {id, paid: bool}\ntype Order {id, note}\ndata orders: Order[] GET /api/orders\n"
      "  refund POST /api/orders/{id}/refund {paid, note}\n");
  const Symbols again(redeclared, notes);
  RowTypes last(redeclared);
  EXPECT_NE(resource_section(redeclared, redeclared.resources[0], again, false, last)
                .find("body: Partial<Order & { paid: unknown }> = {}"),
            std::string::npos);
}

// Two resources may share a name; each writes all of its own mutations,
// also when the later one has more than the first.
TEST(ResourceSection, ALaterResourceOfTheSameNameWritesItsOwnMutations) {
  OutputBudget budget;
  const BackendOutput out = React().emit(testing::doc("data tasks GET /api/a\n"
                                                      "  add POST /api/a\n"
                                                      "data tasks GET /api/b\n"
                                                      "  add POST /api/b\n"
                                                      "  drop DELETE /api/b\n"
                                                      "  clear DELETE /api/b\n"
                                                      "list tasks\n  p x\n"),
                                         budget);
  const std::string& file = out.files.at(0).contents;
  for (std::string_view piece : {"retrying(\"/api/a\"", "retrying(\"/api/b\"", "const tasksDrop = useCallback(",
                                 "const tasksClear = useCallback("}) {
    EXPECT_NE(file.find(piece), std::string::npos) << piece << "\n" << file;
  }
}

TEST(MemoName, LettersAndDigitsWithRunsUpperCased) {
  EXPECT_EQ(memo_name("todos.open.count"), "todosOpenCount");
  EXPECT_EQ(memo_name(" x "), "x");
  EXPECT_EQ(memo_name("2 * y"), "2Y");
  EXPECT_EQ(memo_name("+ - *"), "memo");
  EXPECT_EQ(memo_name("a.\u00dfb"), "aSSb");
}

}  // namespace
}  // namespace vell::react
