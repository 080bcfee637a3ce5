// A hashed view of one registry's tags for the passes that ask about every
// element: the registry's ordered map costs a string comparison per level of
// its tree, several times per element line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "registry/lib.h"

namespace vell {

class TagIndex {
 public:
  // Borrows the registry's entries: the registry must outlive the index and
  // keep its components unchanged while the index is used.
  explicit TagIndex(const Registry& registry);

  // What registry.get(tag) answers. Inline, as every element line asks it
  // from the parser and again from the passes, and a tag is a few bytes.
  const ComponentDef* get(std::string_view tag) const {
    if (overflow_ != nullptr) return overflow_->get(tag);
    size_t i = hash(tag) & (kSlots - 1);
    while (slots_[i].def != nullptr) {
      const std::string_view name = slots_[i].name;
      if (same_bytes(name, tag)) return slots_[i].def;
      i = (i + 1) & (kSlots - 1);
    }
    return nullptr;
  }

 private:
  static constexpr size_t kSlots = 256;  // a power of two, well above the vocabulary
  struct Slot {
    std::string_view name;
    const ComponentDef* def = nullptr;
  };
  // From the length and three bytes: these already tell the vocabulary's
  // tags apart well enough that a probe run stays short. A tag that shares
  // them with another costs a probe, never a wrong answer.
  static uint32_t hash(std::string_view tag) {
    if (tag.empty()) return 0;
    const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(tag[i])); };
    const uint32_t key = static_cast<uint32_t>(tag.size()) ^ (byte(0) << 8) ^
                         (byte(tag.size() > 1 ? 1 : 0) << 16) ^ (byte(tag.size() - 1) << 24);
    return (key * 0x9E3779B1u) >> 24;
  }
  // A byte loop: tags are short, and a memcmp call cost more than comparing them.
  static bool same_bytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
      if (a[k] != b[k]) return false;
    }
    return true;
  }

  std::array<Slot, kSlots> slots_{};
  const Registry* overflow_ = nullptr;  // set when the vocabulary would crowd the table
};

// The registry's names by their number of characters, for the nearest-tag
// search of every unknown tag of a page: only names whose length leaves
// them within the bound are measured, where the registry's map would offer
// every name. Borrows the registry's entries as TagIndex does.
class NearTags {
 public:
  explicit NearTags(const Registry& registry);

  // What registry.suggest_tag(word) answers.
  std::optional<std::string> suggest(std::string_view word) const;

 private:
  struct Entry {
    const std::string* name;
    size_t rank;  // place in the registry's byte order, which breaks ties
    uint64_t ascii[2];  // the ASCII bytes the name holds, a bit each
  };
  // Which names a word's letters let through depends only on the set of
  // its ASCII bytes, its number of characters and its bound: a page of
  // generated names (`r1` .. `r99999`) asks about few such sets many times.
  struct Letters {
    uint64_t held[2];
    size_t chars;
    size_t bound;
    bool operator==(const Letters&) const = default;
  };
  struct LettersHash {
    size_t operator()(const Letters& l) const {
      return std::hash<uint64_t>()(l.held[0] * 0x9E3779B97F4A7C15u ^ l.held[1] ^ (l.chars << 2 | l.bound));
    }
  };
  const std::vector<uint32_t>& passing(const Letters& letters) const;

  const Registry& registry_;
  // Kept for this index's life, and no more of them than a small table: a
  // page of words all of different letters gains nothing from keeping them.
  mutable std::unordered_map<Letters, std::vector<uint32_t>, LettersHash> passing_;
  mutable std::vector<uint32_t> scratch_;
  std::vector<Entry> entries_;  // by number of characters, then byte order
  std::vector<size_t> first_;   // names of c characters: entries_[first_[c]] up to first_[c + 1]
};

// What Registry::allows_attr answers for the tag whose entry is `def` (null
// for a tag the registry lacks).
bool def_allows_attr(const ComponentDef* def, std::string_view attr);

}  // namespace vell
