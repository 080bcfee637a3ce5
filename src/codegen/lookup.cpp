// The lookup of backends by name. A name answers only once its backend
// exists; each backend adds its own names here.
#include "codegen/lib.h"

namespace vell {

std::unique_ptr<Backend> lookup_backend(std::string_view name) {
  // --- HTML backend: "html" (Inline), "html-cdn" (Cdn), "html-bare" (Omit),
  //     "html-fragment" (fragment, Omit) go here as Html{fragment, mode}.
  // --- "react", "svelte", "wc", "json", "a2ui", "mcp-ui": each added with
  //     its backend.
  (void)name;
  return nullptr;
}

}  // namespace vell
