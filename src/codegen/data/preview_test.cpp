#include "codegen/data/preview.h"

#include <gtest/gtest.h>

#include <string>

#include "codegen/json_text.h"
#include "codegen/testing.h"

namespace vell {
namespace {

using testing::doc;

std::string in_quotes(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text);
  quoted.push_back('"');
  return quoted;
}

BackendOutput emit(const Document& document, ContentsForm form, OutputBudget budget = {}) {
  return Json().emit_as(document, budget, form);
}

// The file asked for in the escaped form is the plain file as the contents
// of a JSON string, and says so; the budget runs out at the same node in
// both forms, since it counts the plain form's bytes.
TEST(Json, EscapedFileIsThePlainFileAsAJsonString) {
  const Document document = doc(
      "page \"Say \\\"hi\\\"\"\n"
      "state who=\"a\\\\b\"\n"
      "h1 Hello {who}\n"
      "p Tab\tand quote \" and back\\slash é…\n"
      "raw\n"
      "  <b>\"x\"</b>\n"
      "card \"C\"\n"
      "  btn Go > who = \"z\"\n");
  const BackendOutput plain = emit(document, ContentsForm::Plain);
  const BackendOutput escaped = emit(document, ContentsForm::JsonEscaped);
  ASSERT_EQ(plain.files.size(), 1u);
  ASSERT_EQ(escaped.files.size(), 1u);
  EXPECT_EQ(plain.files[0].form, ContentsForm::Plain);
  EXPECT_EQ(escaped.files[0].form, ContentsForm::JsonEscaped);
  EXPECT_EQ(escaped.files[0].path, plain.files[0].path);
  std::string quoted;
  json::write_string(quoted, plain.files[0].contents);
  EXPECT_EQ(in_quotes(escaped.files[0].contents), quoted);
  OutputBudget unlimited;
  EXPECT_EQ(Json().emit(document, unlimited).files[0].contents, plain.files[0].contents);

  const size_t size = plain.files[0].contents.size();
  for (uint64_t limit = 0; limit <= size; ++limit) {
    OutputBudget plain_budget(limit);
    OutputBudget escaped_budget(limit);
    Json().emit_as(document, plain_budget, ContentsForm::Plain);
    Json().emit_as(document, escaped_budget, ContentsForm::JsonEscaped);
    ASSERT_EQ(plain_budget.exceeded(), escaped_budget.exceeded()) << limit;
  }
  OutputBudget small(size / 2);
  Json().emit_as(document, small, ContentsForm::JsonEscaped);
  EXPECT_TRUE(small.exceeded());
}

}  // namespace
}  // namespace vell
