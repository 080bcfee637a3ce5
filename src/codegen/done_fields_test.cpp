#include "codegen/done_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "codegen/expr.h"

namespace vell {
namespace {

// The index answers as a scan of the pairs in order did: the first pair of
// a collection wins, and a collection without one has none.
TEST(DoneFields, TheFirstPairOfACollectionAnswers) {
  DoneFieldPairs pairs{{"todos", "finished"}, {"jobs", "ok"}, {"todos", "done"}};
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    pairs.emplace_back(std::string("r").append(n), std::string("f").append(n));
  }
  const DoneFields fields(pairs);
  EXPECT_EQ(fields.find("todos"), "finished");
  EXPECT_EQ(fields.find("jobs"), "ok");
  EXPECT_EQ(fields.find("r39"), "f39");
  EXPECT_EQ(fields.find("r40"), std::nullopt);
  EXPECT_EQ(fields.find(""), std::nullopt);
  EXPECT_EQ(fields.pairs(), pairs);
}

TEST(DoneFields, AScopeWithoutOneTestsDone) {
  EXPECT_EQ(done_field(ExprScope{}, "todos"), "done");
  const ExprScope scope = ExprScope{}.with_done_fields({{"todos", "finished"}});
  EXPECT_EQ(done_field(scope, "todos"), "finished");
  EXPECT_EQ(done_field(scope, "jobs"), "done");
  // Copies share the pairs rather than copying them.
  const ExprScope copy = scope;
  EXPECT_EQ(copy.done_fields.get(), scope.done_fields.get());
}

}  // namespace
}  // namespace vell
