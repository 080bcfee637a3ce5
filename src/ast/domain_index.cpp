/*
 * Looks a value up in a state's domain, by a scan up to 16 members, else in a table keyed by the
 * state's address, which must therefore stay put.
 */
#include "ast/domain_index.h"

#include <algorithm>
#include <string>

namespace vell {

bool DomainIndex::holds(const State& state, std::string_view value) const {
  if (state.domain.size() <= kScanned) {
    return std::find(state.domain.begin(), state.domain.end(), value) != state.domain.end();
  }
  auto& set = sets_[&state];
  if (!set) {
    set = std::make_unique<FirstByName<Text>>();
    set->reserve(state.domain.size());
    for (const Text& member : state.domain) set->add(member);
  }
  return set->find(value) != nullptr;
}

}  // namespace vell
