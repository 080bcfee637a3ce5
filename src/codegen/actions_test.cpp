#include "codegen/actions.h"

#include <gtest/gtest.h>

#include <string>

namespace vell {
namespace {

using Kind = ActionStatement::Kind;

// Both statics are built once, the document first, so it is in place when the index is made from
// it and is destroyed after the index.
const DeclIndex& todos() {
  static const Document document = [] {
    Document d;
    d.resources.emplace_back().name = "todos";
    return d;
  }();
  static const DeclIndex decls(document);
  return decls;
}

// kind letter, then the parts: "I:count", "R:todos.add{title: x}", "A:tab=done", "E:text".
std::string shown(const ActionStatement& s) {
  switch (s.kind) {
    case Kind::Increment: return "I:" + std::string(s.target);
    case Kind::Decrement: return "D:" + std::string(s.target);
    case Kind::ResourceCall:
      return "R:" + std::string(s.target) + (s.spaced ? " ." : ".") + std::string(s.method) +
             (s.args ? std::string("{").append(*s.args).append("}") : "");
    case Kind::Assignment: return "A:" + std::string(s.target) + "=" + std::string(s.value);
    case Kind::Expression: return "E:" + std::string(s.text);
  }
  return {};
}

std::vector<std::string> classify(std::string_view action) {
  std::vector<std::string> out;
  // shown copies the parts into strings, so the result no longer borrows `action`.
  for (const ActionStatement& s : classify_action(action, todos())) out.push_back(shown(s));
  return out;
}

TEST(ClassifyAction, Kinds) {
  using V = std::vector<std::string>;
  const std::pair<const char*, V> cases[] = {
      {"count++", {"I:count"}},
      {" count -- ", {"D:count"}},
      {"a++; ; b--;;", {"I:a", "D:b"}},
      {"todos.add{title: \"a; b\"}; n++", {"R:todos.add{title: \"a; b\"}", "I:n"}},
      {"++", {"E:++"}},
      {"+", {"E:+"}},
      {"todos.list", {"R:todos.list"}},
      {"todos.list{page: 2}", {"R:todos.list{page: 2}"}},
      {"todos.add{title: draft, done: false}}}", {"R:todos.add{title: draft, done: false}"}},
      {"todos .add{x: 1}", {"R:todos .add{x: 1}"}},
      {"todos.add{}", {"R:todos.add{}"}},
      {"tab=done", {"A:tab=done"}},
      {"draft = \"\"", {"A:draft=\"\""}},
      {"item.done=true", {"A:item.done=true"}},
      {"a == b", {"E:a == b"}},
      {"a <= b", {"E:a <= b"}},
      {"go()", {"E:go()"}},
      {"other.add{x: 1}", {"E:other.add{x: 1}"}},
  };
  for (const auto& [action, expected] : cases) EXPECT_EQ(classify(action), expected) << action;
}

TEST(ClassifyAction, PartsThatWouldBeCodeMustBeNames) {
  // Each of these would splice document text into a call, an object key or
  // a left-hand side; none may take a kind that writes its parts as code.
  for (const char* action : {"todos.add(alert(1)){x: 1}", "todos.x-y", "todos.", "x: alert(1), y = 2",
                             "alert(1)// = 1", "a[0] = 1", "f()++", "x.y z++", "2x = 1"}) {
    const auto statements = classify_action(action, todos());
    // ASSERT_EQ leaves the test on a wrong count, so statements[0] is never read from an empty
    // vector.
    ASSERT_EQ(statements.size(), 1u) << action;
    EXPECT_EQ(statements[0].kind, Kind::Expression) << action;
  }
}

}  // namespace
}  // namespace vell
