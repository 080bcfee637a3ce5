// One section of the component body per used data resource: the hooks for
// its rows, loading flag, error and saving flag, the loader, and one callback
// per mutation with its optimistic update and rollback.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ast/lib.h"
#include "codegen/react/symbols.h"

namespace vell::react {

// The section's lines, indented for the component body, each ending in "\n".
std::string resource_section(const Document& document, const Resource& resource,
                             const Symbols& symbols, bool busy);

// The action roots of nodes that show a busy label (their own or the nearest
// ancestor's with an action), ordered by bytes.
std::set<std::string, std::less<>> busy_targets(std::span<const Node> nodes);

// The TypeScript type of a resource's rows: the declared row type, or, when
// there is none, "Record<string, unknown>" for a resource with mutations
// (their spreads and row fields need an object) and "unknown" otherwise.
std::string row_type(const Document& document, const Resource& resource, const Symbols& symbols);

// The placeholder roots of a URL in order of first appearance.
std::vector<std::string_view> url_roots(std::string_view url);

}  // namespace vell::react
