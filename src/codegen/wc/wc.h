// The web-component backend: one framework-free ES module per page that
// defines, registers and default-exports a custom element rendering into its
// light DOM.
#pragma once

#include <string>
#include <string_view>

#include "codegen/backend.h"

namespace vell {

class Wc final : public Backend {
 public:
  std::string_view name() const override { return "wc"; }
  BackendOutput emit(const Document& document, OutputBudget& budget) const override;
};

// "vell-" and the page name in kebab case: TodoApp gives vell-todo-app.
std::string wc_tag_name(std::string_view page);

}  // namespace vell
