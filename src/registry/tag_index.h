// A hashed view of one registry's tags for the passes that ask about every
// element: the registry's ordered map costs a string comparison per level of
// its tree, several times per element line.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "registry/lib.h"

namespace vell {

class TagIndex {
 public:
  // Borrows the registry's entries: the registry must outlive the index and
  // keep its components unchanged while the index is used.
  explicit TagIndex(const Registry& registry);

  // What registry.get(tag) answers.
  const ComponentDef* get(std::string_view tag) const;

 private:
  static constexpr size_t kSlots = 256;  // a power of two, well above the vocabulary
  struct Slot {
    std::string_view name;
    const ComponentDef* def = nullptr;
  };
  static uint32_t hash(std::string_view tag);

  std::array<Slot, kSlots> slots_{};
  const Registry* overflow_ = nullptr;  // set when the vocabulary would crowd the table
};

// What Registry::allows_attr answers for the tag whose entry is `def` (null
// for a tag the registry lacks).
bool def_allows_attr(const ComponentDef* def, std::string_view attr);

}  // namespace vell
