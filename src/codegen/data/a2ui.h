// The `a2ui` backend: a flat, declarative component payload an agent host
// renders without running anything. Components refer to their children by
// id, actions become intents the host reports back, and every state and
// resource is listed as declared.
#pragma once

#include <string_view>

#include "codegen/backend.h"

namespace vell {

class A2ui final : public Backend {
 public:
  std::string_view name() const override { return "a2ui"; }
  BackendOutput emit(const Document& document, OutputBudget& budget) const override;
};

}  // namespace vell
