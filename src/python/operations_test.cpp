#include "python/operations.h"

#include <gtest/gtest.h>

namespace vell::python {
namespace {

const std::string level_tail =
    ": expected \"core\" (markup only — no state, data, actions or js) or \"app\" (the full vocabulary)";

TEST(ParseLevel, AppAndCore) {
  auto app = parse_level("app");
  ASSERT_TRUE(std::holds_alternative<Registry>(app));
  EXPECT_EQ(std::get<Registry>(app).level, Level::App);
  EXPECT_EQ(std::get<Registry>(app).components.size(), 49u);
  EXPECT_NE(std::get<Registry>(app).get("modal"), nullptr);

  auto core = parse_level("core");
  ASSERT_TRUE(std::holds_alternative<Registry>(core));
  EXPECT_EQ(std::get<Registry>(core).level, Level::Core);
  EXPECT_EQ(std::get<Registry>(core).get("modal"), nullptr);
}

TEST(ParseLevel, RefusedValuesAreQuotedAsGiven) {
  struct Case {
    std::string level;
    std::string quoted;
  };
  const Case cases[] = {
      {"Core", "\"Core\""},
      {" app", "\" app\""},
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("t\tn\nr\r\0", 7), "\"t\\tn\\nr\\r\\0\""},
  };
  for (const Case& c : cases) {
    auto result = parse_level(c.level);
    ASSERT_TRUE(std::holds_alternative<ValueError>(result)) << c.quoted;
    EXPECT_EQ(std::get<ValueError>(result).message, "unknown level " + c.quoted + level_tail);
  }
}

TEST(CheckJson, LexerDiagnostics) {
  Registry registry = Registry::builtin();
  EXPECT_EQ(check_json("page Home\n", registry), "[]");
  EXPECT_EQ(check_json("page Home\ncard\n\tp Hi\n", registry),
            "[{\"code\":\"VELL0001\",\"column\":1,\"end\":16,\"help\":\"VELL indentation is spaces only, 2 per level\","
            "\"line\":3,\"message\":\"tabs are not allowed for indentation\",\"severity\":\"error\",\"start\":15,"
            "\"suggestion\":\"  \"}]");
}

TEST(RegistryText, AllSliceDuplicatesAndUnknown) {
  std::string all = registry_text(std::nullopt);
  size_t lines = 0;
  for (char c : all) lines += c == '\n';
  EXPECT_EQ(lines, 49u);
  EXPECT_EQ(all.substr(0, all.find('\n') + 1), registry_text(std::vector<std::string>{"alert"}));

  EXPECT_EQ(registry_text(std::vector<std::string>{}), "");
  EXPECT_EQ(registry_text(std::vector<std::string>{"nope", "Btn"}), "");
  const std::string btn = "btn (Control) — Button. First positional is the label; `>` gives the action.\n";
  EXPECT_EQ(registry_text(std::vector<std::string>{"btn", "btn", "nope"}), btn + btn);
}

}  // namespace
}  // namespace vell::python
