#include "registry/tag_index.h"

namespace vell {

uint32_t TagIndex::hash(std::string_view tag) {
  uint32_t h = 2166136261u;  // FNV-1a: tags are a few bytes, so a byte loop is cheapest
  for (char c : tag) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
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
    if (slots_[i].name == tag) return slots_[i].def;
    i = (i + 1) & (kSlots - 1);
  }
  return nullptr;
}

}  // namespace vell
