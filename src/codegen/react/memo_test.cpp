#include "codegen/react/memo.h"

#include <gtest/gtest.h>

#include <string>

#include "codegen/react/react.h"
#include "codegen/testing.h"

namespace vell::react {
namespace {

std::string component(std::string_view source) {
  OutputBudget budget;
  return emit_component(testing::doc(source), budget, Registry::builtin()).files.at(0).contents;
}

// A memo is computed again when a resource or state it reads changes: each
// once, in the order they are declared (the resources first), however the
// expression reads them.
TEST(Memoise, DependenciesInTheOrderOfTheDeclarations) {
  const std::string text = component(
      "type T {id, done:bool}\nstate lim=3\ndata s:T[] GET /api/s\ndata r:T[] GET /api/r\n"
      "p {lim + r.open.count + s.open.count + r.done.count}\n"
      "p {lim + r.open.count + s.open.count + r.done.count}\n");
  EXPECT_NE(text.find(", [s, r, lim]);\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace vell::react
