#include "registry/tag_index.h"

#include <algorithm>

namespace vell {

TagIndex::TagIndex(const Registry& registry) {
  // Half full at most keeps probe runs short; a larger vocabulary (only a
  // caller's own registry could have one) falls back to the map.
  if (registry.components.size() > kSlots / 2) {
    overflow_ = &registry;
    return;
  }
  for (const auto& [name, def] : registry.components) {
    size_t i = hash(name) & (kSlots - 1);
    while (slots_[i].def != nullptr) i = (i + 1) & (kSlots - 1);
    slots_[i] = Slot{name, &def};
  }
}

}  // namespace vell
