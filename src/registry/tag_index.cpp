#include "registry/tag_index.h"

#include <algorithm>

namespace vell {

// From the length and three bytes: every element line asks, and these
// already tell the vocabulary's tags apart well enough that a probe run
// stays short. A tag that shares them with another costs a probe, never a
// wrong answer.
uint32_t TagIndex::hash(std::string_view tag) {
  if (tag.empty()) return 0;
  const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(tag[i])); };
  const uint32_t key = static_cast<uint32_t>(tag.size()) ^ (byte(0) << 8) ^
                       (byte(tag.size() > 1 ? 1 : 0) << 16) ^ (byte(tag.size() - 1) << 24);
  return (key * 0x9E3779B1u) >> 24;
}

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

const ComponentDef* TagIndex::get(std::string_view tag) const {
  if (overflow_ != nullptr) return overflow_->get(tag);
  size_t i = hash(tag) & (kSlots - 1);
  while (slots_[i].def != nullptr) {
    const std::string_view name = slots_[i].name;
    if (name.size() == tag.size() && std::equal(name.begin(), name.end(), tag.begin())) {
      return slots_[i].def;
    }
    i = (i + 1) & (kSlots - 1);
  }
  return nullptr;
}

}  // namespace vell
