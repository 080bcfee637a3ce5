// Hashed lookups of a document's declarations. The document queries scan the
// declaration lists, which a pass asking once per element would turn into
// work quadratic in the page; the passes build this once instead and answer
// the same questions with the same first-match rule.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ast/lib.h"
#include "ast/absent_filter.h"
#include "ast/domain_index.h"
#include "compiler/nearest.h"

namespace vell {

// The first of the declarations of each name, by their own `name`, in one
// flat table: a page may declare hundreds of thousands of names, and a
// table of nodes costs an allocation and a cache line each. The
// declarations are borrowed and must outlive the table.
template <typename Declaration>
class FirstByName {
 public:
  // Keeps `declaration` unless one of its name is kept already; returns
  // the one kept.
  const Declaration& add(const Declaration& declaration) {
    return add(declaration, std::hash<std::string_view>{}(declaration.name));
  }
  // The same, given the std::hash of its name.
  const Declaration& add(const Declaration& declaration, uint64_t hash) {
    if (const Declaration* kept = find(declaration.name, hash)) return *kept;
    if (2 * (count_ + 1) > slots_.size()) reserve(count_ + 1 + count_ / 2);
    place(Slot{&declaration, hash});
    ++count_;
    return declaration;
  }
  const Declaration* find(std::string_view name) const {
    return find(name, std::hash<std::string_view>{}(name));
  }
  // The same, given the name's std::hash.
  const Declaration* find(std::string_view name, uint64_t hash) const {
    if (slots_.empty() || !filter_.may_hold(hash)) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask; slots_[at].declaration; at = (at + 1) & mask) {
      if (slots_[at].hash == hash && slots_[at].declaration->name == name) return slots_[at].declaration;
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
    std::vector<Slot> old(size);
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
  std::vector<Slot> slots_;  // a power of two, at most half full
  AbsentFilter filter_;
  size_t count_ = 0;
};

struct DocumentIndex {
  // The first declaration of each name.
  FirstByName<State> states;
  FirstByName<Resource> resources;
  FirstByName<TypeDecl> types;
  // Per resource, the first mutation of each name.
  std::unordered_map<const Resource*, FirstByName<Mutation>> mutations;
  // Whether a state's domain holds a value, asked once per comparison and
  // assignment.
  DomainIndex domains;

  static DocumentIndex of(const Document& document);
  // The same, for passes that share one: a page with many declarations
  // would otherwise hold as many copies of their tables as it has passes.
  static std::shared_ptr<const DocumentIndex> shared_of(const Document& document);

  const State* state(std::string_view name) const;
  const Resource* resource(std::string_view name) const;
  const TypeDecl* type(std::string_view name) const;
  const Mutation* mutation(const Resource& resource, std::string_view name) const;

  // A resource's mutation names in order, with their nearest-name index,
  // made on the first question: every misspelt call asks it.
  struct Names {
    explicit Names(std::vector<std::string> names) : ordered(std::move(names)), index(ordered) {}
    std::vector<std::string> ordered;
    NearestIndex index;
  };
  const Names& mutation_names(const Resource& resource) const;
  // Every type name once, in the order of first declaration: the candidates
  // for a misspelt type.
  const Names& type_names() const;
  // The field names of the last `type` of a name, whose fields are the ones
  // that count, in order: the candidates for a misspelt field. Empty for a
  // name no `type` declares.
  const Names& field_names(std::string_view type) const;

 private:
  const Document* document_ = nullptr;
  mutable std::unordered_map<const Resource*, std::unique_ptr<Names>> mutation_names_;
  mutable std::unique_ptr<Names> type_names_;
  mutable std::unordered_map<std::string_view, const TypeDecl*> last_types_;
  mutable std::unordered_map<std::string_view, std::unique_ptr<Names>> field_names_;
};

// What `repeater_source` answers, from the index.
std::optional<RepeaterSource> indexed_repeater_source(const DocumentIndex& index, const Node& node);
// Whether `text_fields` would give any field, from the index.
bool has_text_fields(const DocumentIndex& index, std::string_view resource, std::string_view state);

}  // namespace vell
