/*
 * Checks the wrapper by building the page with the backend it should carry, embedding that output
 * in a hand-written JSON text and comparing the two byte for byte, so a change in layout, member
 * order or escaping fails. The remaining tests parse the wrapper and look at one member, or call
 * the two `data` helpers directly. Documents come from short sources, and each direct emit gets a
 * budget of its own, so what one run spends cannot affect another.
 */
#include "codegen/data/mcp_ui.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "codegen/html/page.h"
#include "codegen/wc/wc.h"
#include "codegen/testing.h"

namespace vell {
namespace {

using testing::doc;

// A count other than one is reported but does not stop the test, so the empty case returns an
// empty string instead of indexing into an empty list.
std::string wrapped(const Document& document) {
  OutputBudget budget;
  const BackendOutput out = McpUi().emit(document, budget);
  EXPECT_EQ(out.files.size(), 1u);
  return out.files.empty() ? std::string() : out.files[0].contents;
}

// The source holds quotes both in the page name and in the text, so the expected text is right
// only if the page is escaped once, as a single JSON string.
TEST(McpUi, StaticPageIsTheWholeHtmlPageAsOneString) {
  const Document document = doc("page \"Todo List\"\nh1 Tasks\np Say \"hi\"\n");
  OutputBudget budget;
  const BackendOutput html = Html(false, StylesheetMode::Inline).emit(document, budget);
  // ASSERT rather than EXPECT, because the next line reads the first file.
  ASSERT_EQ(html.files.size(), 1u);
  const std::string& page = html.files[0].contents;
  // Makes sure that the page compared below does carry its stylesheet inline.
  ASSERT_NE(page.find("<style"), std::string::npos);
  const std::string expected = "{\n"
                               "  \"uri\": \"ui://vell/todolist\",\n"
                               "  \"mimeType\": \"text/html\",\n"
                               "  \"text\": " + nlohmann::json(page).dump() + ",\n"
                               "  \"_vell\": {\n"
                               "    \"page\": \"TodoList\",\n"
                               "    \"level\": \"core\",\n"
                               "    \"executable\": false\n"
                               "  }\n"
                               "}\n";
  EXPECT_EQ(wrapped(document), expected);
  // Parsing the wrapper back must give the page unchanged, which also shows that the expected text
  // above is itself valid JSON.
  EXPECT_EQ(nlohmann::json::parse(wrapped(document))["text"].get<std::string>(), page);
}

// Three URLs give two origins here: both `/api/tasks` paths have no host and count as `self`, and
// the users URL is cut to its scheme and host.
TEST(McpUi, PageWithARuntimeIsTheWebComponentModuleWithItsOrigins) {
  const Document document = doc(
      "page Shop\n"
      "data tasks GET /api/tasks\n"
      "  remove DELETE /api/tasks/{id}\n"
      "data users GET https://api.example.com/users\n"
      "list tasks\n  text Row\n"
      "list users\n  text User\n");
  OutputBudget budget;
  const BackendOutput module = Wc().emit(document, budget);
  ASSERT_EQ(module.files.size(), 1u);
  const std::string expected = "{\n"
                               "  \"uri\": \"ui://vell/shop\",\n"
                               "  \"mimeType\": \"application/vnd.mcp-ui.remote-dom+javascript\",\n"
                               "  \"text\": " + nlohmann::json(module.files[0].contents).dump() + ",\n"
                               "  \"_vell\": {\n"
                               "    \"page\": \"Shop\",\n"
                               "    \"level\": \"app\",\n"
                               "    \"executable\": true,\n"
                               "    \"requests\": [\n"
                               "      \"https://api.example.com\",\n"
                               "      \"self\"\n"
                               "    ]\n"
                               "  }\n"
                               "}\n";
  EXPECT_EQ(wrapped(document), expected);
  OutputBudget again;
  // The wrapper passes on as many diagnostics as the module's own backend gives for the same
  // document.
  EXPECT_EQ(McpUi().emit(document, again).diagnostics.size(), module.diagnostics.size());
}

TEST(McpUi, NamesWithoutAPageAndLowerCasesFully) {
  const auto uri = [](std::string_view source) {
    return nlohmann::json::parse(wrapped(doc(source)))["uri"].get<std::string>();
  };
  // A document without a page line still gets a URI, from the fallback name.
  EXPECT_EQ(uri("h1 Hi\n"), "ui://vell/page");
  // A hex escape in a C++ literal takes every hex digit that follows, so the letter after one must
  // not be a digit: `r` and `x` are not, but an `a` would be swallowed.
  EXPECT_EQ(uri("page \"\xC3\x84rger\"\nh1 Hi\n"), "ui://vell/\xC3\xA4rger");
  // U+0130 lower-cases to "i" and a combining dot, two characters.
  EXPECT_EQ(uri("page \"\xC4\xB0x\"\nh1 Hi\n"), "ui://vell/i\xCC\x87x");
}

// A page wrapped as HTML says it runs script exactly when raw markup that
// can run reaches it: at app a block is written as it stands, at core only
// an inert one is.
TEST(McpUi, ExecutableTellsWhetherRawMarkupRunsScript) {
  // The same source is parsed with either registry, since the answer depends on the level as well
  // as on the markup.
  const auto executable = [](std::string_view source, bool core) {
    Document document = parse(source, core ? Registry::core() : Registry::builtin()).document;
    return nlohmann::json::parse(wrapped(document))["_vell"]["executable"].get<bool>();
  };
  const std::string script = "raw\n  <img src=x onerror=alert(1)>\n";
  EXPECT_TRUE(executable(script, false));
  EXPECT_FALSE(executable(script, true));
  // Raw markup alone is not enough: a block that holds no script leaves the page not executable
  // even at app.
  EXPECT_FALSE(executable("raw\n  <b>bold</b>\n", false));
  EXPECT_FALSE(executable("h1 Hi\n", false));
}

// Each true case has a single trigger, so a check that is lost fails on its own line. The action
// and the `js` block sit inside a container to prove that the trees are searched below their
// roots, and the state counts although nothing reads it.
TEST(McpUi, RuntimeIsNeededForAnyDeclarationActionOrScript) {
  const struct {
    const char* source;
    bool runtime;
  } cases[] = {
      {"h1 Hi\np Text\n", false},
      {"col\n  row\n    btn Go > n = 1\n", true},
      {"col\n  js\n    go()\n", true},
      {"state unused=1\nh1 Hi\n", true},
      {"on mount > go()\n", true},
      {"data rows GET /api/rows\n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(data::needs_runtime(doc(c.source)), c.runtime) << c.source;
}

// Paths and queries are dropped, so both users URLs become one origin, and `files.json`, relative
// without a leading slash, is `self` like `/api/tasks`.
TEST(McpUi, OriginsAreDistinctAndSortedByBytes) {
  const Document document = doc(
      "data tasks GET /api/tasks\n"
      "  remove DELETE /api/tasks/{id}\n"
      "data users GET https://api.example.com/users?all=1\n"
      "  add POST https://api.example.com/users\n"
      "data files GET files.json\n");
  EXPECT_EQ(data::request_origins(document),
            (std::vector<std::string>{"https://api.example.com", "self"}));
}

// The loop makes 120 URLs on four hosts, each host under two schemes, which leaves eight origins.
// The port stays part of an origin, and `http:` sorts before `https:` because a colon is a smaller
// byte than `s`.
TEST(McpUi, OriginsOfManyResourcesAndMutationsAreEachWrittenOnce) {
  std::string source;
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    const std::string host = std::to_string(i % 4);
    source.append("data r").append(n).append(" GET https://h").append(host).append(".example/x\n");
    source.append("  add POST http://h").append(host).append(".example:8080/x\n");
    source.append("  drop DELETE https://h").append(host).append(".example/x/{id}\n");
  }
  // Repeats the name `r0` with a relative URL, the only source of `self` here, so a resource is
  // counted even when its name was already declared.
  source += "data r0 GET /again\n";
  EXPECT_EQ(data::request_origins(doc(source)),
            (std::vector<std::string>{"http://h0.example:8080", "http://h1.example:8080", "http://h2.example:8080",
                                      "http://h3.example:8080", "https://h0.example", "https://h1.example",
                                      "https://h2.example", "https://h3.example", "self"}));
}

}  // namespace
}  // namespace vell
