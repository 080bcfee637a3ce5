// A flat hashed table of the first declaration of each name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/absent_filter.h"
#include "ast/name_hash.h"
#include "ast/text.h"
#include "syntax/pages.h"

namespace vell {

template <typename Declaration>
std::string_view name_of(const Declaration& declaration) {
  return declaration.name;
}
inline std::string_view name_of(const std::string& text) { return text; }
inline std::string_view name_of(const Text& text) { return text; }
// A (name, value) pair by its name.
inline std::string_view name_of(const std::pair<std::string, std::string>& pair) { return pair.first; }

// The first of the declarations of each name, by their own `name` (or a
// text by itself), in one flat table: a page may declare hundreds of
// thousands of names, and a table of nodes costs an allocation and a cache
// line each. Each name is hashed on every question, several per name for
// the declarations every pass asks about, so by the quick NameHash. The
// declarations are borrowed and must outlive the table.
template <typename Declaration>
class FirstByName {
 public:
  // Keeps `declaration` unless one of its name is kept already; returns
  // the one kept.
  const Declaration& add(const Declaration& declaration) {
    return add(declaration, NameHash{}(name_of(declaration)));
  }
  // The same, given the NameHash of its name.
  const Declaration& add(const Declaration& declaration, uint64_t hash) {
    if (const Declaration* kept = find(name_of(declaration), hash)) return *kept;
    if (2 * (count_ + 1) > slots_.size()) reserve(count_ + 1 + count_ / 2);
    place(Slot{&declaration, hash});
    ++count_;
    return declaration;
  }
  const Declaration* find(std::string_view name) const {
    return find(name, NameHash{}(name));
  }
  // The same, given the name's NameHash.
  const Declaration* find(std::string_view name, uint64_t hash) const {
    if (slots_.empty() || !filter_.may_hold(hash)) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask; slots_[at].declaration; at = (at + 1) & mask) {
      if (slots_[at].hash == hash && name_of(*slots_[at].declaration) == name) return slots_[at].declaration;
    }
    return nullptr;
  }
  // How many names are kept.
  size_t size() const { return count_; }
  // Room for `count` names without growing: a table grown step by step
  // moves every slot at each step.
  void reserve(size_t count) {
    if (count == 0) return;
    size_t size = 16;
    while (size < 2 * count) size *= 2;
    if (size <= slots_.size()) return;
    std::vector<Slot, pages::Allocator<Slot>> old(size);
    old.swap(slots_);
    filter_.reset(size);
    for (const Slot& slot : old) {
      if (slot.declaration) place(slot);
    }
  }

 private:
  struct Slot {
    const Declaration* declaration = nullptr;
    uint64_t hash = 0;
  };
  void place(const Slot& slot) {
    const size_t mask = slots_.size() - 1;
    size_t at = slot.hash & mask;
    while (slots_[at].declaration) at = (at + 1) & mask;
    slots_[at] = slot;
    filter_.add(slot.hash);
  }
  std::vector<Slot, pages::Allocator<Slot>> slots_;  // a power of two, at most half full
  AbsentFilter filter_;
  size_t count_ = 0;
};

}  // namespace vell
