// The custom element's template: the markup of the page's trees, written once
// into the element's children, and the records of what #update and
// #dispatch keep live in it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ast/lib.h"
#include "codegen/budget.h"
#include "codegen/expr.h"
#include "codegen/wc/bindings.h"

namespace vell::wc {

// Appends the markup of `nodes` and their subtrees at `depth` (two blanks a
// level) to `out`: whole lines, not yet escaped for the template literal.
// Walks with an explicit stack; stops once `budget` is spent.
void render_wc_nodes(WcBindings& bindings, std::span<const Node> nodes, size_t depth,
                     const ExprScope& scope, OutputBudget& budget, std::string& out);

}  // namespace vell::wc
