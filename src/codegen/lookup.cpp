// The lookup of backends by name. A name answers only once its backend
// exists; each backend adds its own names here.
#include "codegen/lib.h"
#include "codegen/html/page.h"

namespace vell {

std::unique_ptr<Backend> lookup_backend(std::string_view name) {
  if (name == "html") return std::make_unique<Html>(false, StylesheetMode::Inline);
  if (name == "html-cdn") return std::make_unique<Html>(false, StylesheetMode::Cdn);
  if (name == "html-bare") return std::make_unique<Html>(false, StylesheetMode::Omit);
  if (name == "html-fragment") return std::make_unique<Html>(true, StylesheetMode::Omit);
  // --- "react", "svelte", "wc", "json", "a2ui", "mcp-ui": each added with
  //     its backend.
  (void)name;
  return nullptr;
}

}  // namespace vell
