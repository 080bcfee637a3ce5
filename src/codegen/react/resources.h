// One section of the component body per used data resource: the hooks for
// its rows, loading flag, error and saving flag, the loader, and one callback
// per mutation with its optimistic update and rollback.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ast/lib.h"
#include "codegen/react/symbols.h"

namespace vell::react {

// The last type of each name and each one's field names, made once for all
// the sections: every resource asks for its row type and every mutation
// body for that type's fields, and a scan each time costs the product of
// the declarations.
class RowTypes {
 public:
  explicit RowTypes(const Document& document);
  const TypeDecl* last(std::string_view name) const;
  const std::unordered_set<std::string_view>& fields(const TypeDecl& type);

 private:
  std::unordered_map<std::string_view, const TypeDecl*> last_;
  std::unordered_map<const TypeDecl*, std::unordered_set<std::string_view>> fields_;
};

// The section's lines, indented for the component body, each ending in "\n".
std::string resource_section(const Document& document, const Resource& resource,
                             const Symbols& symbols, bool busy, RowTypes& types);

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
