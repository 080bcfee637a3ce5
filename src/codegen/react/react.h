// The React backend: one TypeScript function component per page, with state
// and resource hooks, optimistic mutations, memoised derived values and, for
// pages with escape hatches, an error boundary.
#pragma once

#include <string_view>

#include "codegen/lib.h"

namespace vell {

class React final : public Backend {
 public:
  std::string_view name() const override { return "react"; }
  BackendOutput emit(const Document& document, OutputBudget& budget) const override;
};

}  // namespace vell
