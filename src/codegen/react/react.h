// The React backend: one TypeScript function component per page, with state
// and resource hooks, optimistic mutations, memoised derived values and, for
// pages with escape hatches, an error boundary.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/lib.h"

namespace vell {

class React final : public Backend {
 public:
  std::string_view name() const override { return "react"; }
  BackendOutput emit(const Document& document, OutputBudget& budget) const override;
};

namespace react {

// React::emit against a given vocabulary (the backend's is the codegen
// registry): its entries that name components are rendered as components
// and imported from their modules.
BackendOutput emit_component(const Document& document, OutputBudget& budget,
                             const Registry& registry);

// Module -> component names that the trees render, both in byte order.
std::map<std::string, std::set<std::string>> component_imports(std::span<const Node> nodes,
                                                               const Registry& registry);

}  // namespace react
}  // namespace vell
