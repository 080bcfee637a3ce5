/*
 * Builds a by-name table per resource, keyed by the resource's address, so a lookup needs the
 * document's own object and not an equal copy.
 */
#include "ast/mutation_index.h"

namespace vell {

MutationIndex::MutationIndex(const Document& document) {
  for (const Resource& resource : document.resources) {
    if (resource.mutations.empty()) continue;
    FirstByName<Mutation>& table = tables_[&resource];
    table.reserve(resource.mutations.size());
    for (const Mutation& mutation : resource.mutations) table.add(mutation);
  }
}

const Mutation* MutationIndex::find(const Resource& resource, std::string_view name) const {
  const auto found = tables_.find(&resource);
  // A resource without mutations got no table, which reads as no match.
  return found == tables_.end() ? nullptr : found->second.find(name);
}

}  // namespace vell
