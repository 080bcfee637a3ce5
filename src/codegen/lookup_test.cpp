#include "codegen/lib.h"

#include <gtest/gtest.h>

namespace vell {
namespace {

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

}  // namespace
}  // namespace vell
