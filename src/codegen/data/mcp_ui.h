// The `mcp-ui` backend: a page handed to an agent host as one resource that
// carries another backend's file as text, with its URI, MIME type and what
// the host must know before it loads it (whether it runs script, which
// origins it talks to).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "codegen/backend.h"

namespace vell {

class McpUi final : public Backend {
 public:
  std::string_view name() const override { return "mcp-ui"; }
  BackendOutput emit(const Document& document, OutputBudget& budget) const override;
};

namespace data {

// Whether the page needs a runtime: any state, resource or effect, or an
// action or `js` block anywhere in its trees.
bool needs_runtime(const Document& document);

// The distinct origins of every resource's and mutation's URL, sorted by
// their bytes.
std::vector<std::string> request_origins(const Document& document);

}  // namespace data
}  // namespace vell
