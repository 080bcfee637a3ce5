// The markup half of the component: each node and its subtree as Svelte
// template text, walked with an explicit stack.
#pragma once

#include <string>
#include <vector>

#include "ast/lib.h"
#include "codegen/expr.h"
#include "codegen/svelte/context.h"

namespace vell::svelte {

// Appends the markup of `nodes` at `depth` (two blanks a level) under
// `scope` to `out`; stops once the context's budget is spent.
void render_svelte_nodes(SvelteContext& context, std::span<const Node> nodes, size_t depth,
                         const ExprScope& scope, std::string& out);

// An attribute from the document: name= and the value in braces, a text
// through the Svelte attribute writer; the name alone for a flag is
// written name={true}.
std::string svelte_attr_value(std::string_view name, const Value& value, const ExprScope& scope);

}  // namespace vell::svelte
