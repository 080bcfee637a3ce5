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
#include "ast/first_by_name.h"
#include "ast/mutation_index.h"
#include "compiler/nearest.h"

namespace vell {

struct DocumentIndex {
  // The first declaration of each name.
  FirstByName<State> states;
  FirstByName<Resource> resources;
  FirstByName<TypeDecl> types;
  // Per resource, the first mutation of each name.
  MutationIndex mutations;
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
  // made on the first question: every misspelt call asks it. The names are
  // borrowed from the declarations, which outlive the index: a page may
  // declare hundreds of thousands, and a copy of each is as many strings.
  struct Names {
    explicit Names(std::vector<std::string_view> names) : ordered(std::move(names)), index(ordered) {}
    std::vector<std::string_view> ordered;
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
  // A state's domain joined by ", " as a finding quotes it, cut when long:
  // every comparison or assignment outside the domain quotes the same text.
  std::string_view quoted_domain(const State& state) const;
  // Whether a type declares a field a where= search reads (typed "string"
  // or untyped), found once per type: every filtered repeater over it asks.
  bool has_text_field(const TypeDecl& type) const;

 private:
  const Document* document_ = nullptr;
  mutable std::unordered_map<const Resource*, std::unique_ptr<Names>> mutation_names_;
  mutable std::unique_ptr<Names> type_names_;
  mutable std::unordered_map<std::string_view, const TypeDecl*> last_types_;
  mutable std::unordered_map<std::string_view, std::unique_ptr<Names>> field_names_;
  mutable std::unordered_map<const State*, std::string> quoted_domains_;
  mutable std::unordered_map<const TypeDecl*, bool> text_typed_;
};

// What `repeater_source` answers, from the index.
std::optional<RepeaterSource> indexed_repeater_source(const DocumentIndex& index, const Node& node);
// Whether `text_fields` would give any field, from the index.
bool has_text_fields(const DocumentIndex& index, std::string_view resource, std::string_view state);

}  // namespace vell
