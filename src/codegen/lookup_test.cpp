/*
 * Checks name lookup against the table of backends: which names answer, what the instances call
 * themselves, and that the listing and the factories agree.
 */
#include "codegen/lookup.h"

#include <gtest/gtest.h>

namespace vell {
namespace {

// Lookup does no case folding or trimming, so a near miss such as "html " gets null just as an
// empty name does.
TEST(LookupBackend, OtherNamesYieldNone) {
  for (const char* name : {"HTML", "Html", " html", "html ", "react-native", "", "HTML-CDN"})
    EXPECT_EQ(lookup_backend(name), nullptr) << name;
}

TEST(LookupBackend, HtmlVariantsAllNameThemselvesHtml) {
  // A variant answers once its backend exists; whatever answers is "html".
  for (const char* name : {"html", "html-cdn", "html-bare", "html-fragment"})
    if (auto backend = lookup_backend(name)) {
      EXPECT_EQ(backend->name(), "html") << name;
    }
  for (const char* name : {"react", "svelte", "wc", "json", "a2ui", "mcp-ui"})
    if (auto backend = lookup_backend(name)) {
      EXPECT_EQ(backend->name(), name);
    }
}

TEST(LookupBackend, OneTableListsEveryNameAndAnswersTheBuiltOnes) {
  const std::vector<std::string_view> expected = {"react", "json", "html", "html-cdn", "html-bare",
                                                  "html-fragment", "svelte", "wc", "a2ui", "mcp-ui"};
  const std::span<const std::string_view> names = backends();
  EXPECT_EQ(std::vector<std::string_view>(names.begin(), names.end()), expected);
  const std::span<const BackendEntry> table = backend_table();
  ASSERT_EQ(table.size(), expected.size());
  // Ties the two together for each entry: a null factory must give a null backend, a set one an
  // instance.
  for (const BackendEntry& entry : table)
    EXPECT_EQ(lookup_backend(entry.name) != nullptr, entry.make != nullptr) << entry.name;
  EXPECT_NE(lookup_backend("html-fragment"), nullptr);
}

}  // namespace
}  // namespace vell
