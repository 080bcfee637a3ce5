// Action texts (">count++", ">tasks.add{title: draft}", ">view=board")
// lowered to the statements of a Svelte event handler or effect, where
// states are plain assignable variables of the component.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/lib.h"
#include "codegen/expr.h"
#include "codegen/svelte/context.h"

namespace vell::svelte {

// Each statement followed by ";", joined by one blank; empty when nothing
// could be lowered. A statement that names nothing the file declares is
// left out with a gap warning at `span`, so a handler never runs text of
// the document as code. `node` is the element whose action this is (none
// for an effect): a bound checkbox's save sends the flipped field.
std::string lower_svelte_action(SvelteContext& context, std::string_view action,
                                const ExprScope& scope, const Node* node, const Span& span);

// lower_svelte_action of the node's first action under `scope`, each
// distinct text, scope and checkbox field lowered once.
const std::string& node_action(SvelteContext& context, const Node& node, const ExprScope& scope);

// The statements of an effect's actions, joined by one blank.
std::string lower_svelte_actions(SvelteContext& context, std::span<const Text> actions,
                                 const Span& span);

}  // namespace vell::svelte
