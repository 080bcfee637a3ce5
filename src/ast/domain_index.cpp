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
    set = std::make_unique<std::unordered_set<std::string_view>>(state.domain.begin(), state.domain.end());
  }
  return set->contains(value);
}

}  // namespace vell
