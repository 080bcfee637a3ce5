// The Svelte backend: one runes-mode component per page, its state in
// `$state`, its markup written straight from the element tree.
#pragma once

#include <string>
#include <string_view>

#include "codegen/lib.h"

namespace vell {

class Svelte final : public Backend {
 public:
  std::string_view name() const override { return "svelte"; }
  BackendOutput emit(const Document& document, OutputBudget& budget) const override;
};

namespace svelte {

// "\n" for a line that is empty or only white space, else two blanks, the
// line and "\n".
std::string indent_line(std::string_view line);

}  // namespace svelte
}  // namespace vell
