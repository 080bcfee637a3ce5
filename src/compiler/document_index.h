// Hashed lookups of a document's declarations. The document queries scan the
// declaration lists, which a pass asking once per element would turn into
// work quadratic in the page; the passes build this once instead and answer
// the same questions with the same first-match rule.
#pragma once

#include <optional>
#include <string_view>
#include <unordered_map>

#include "ast/lib.h"

namespace vell {

struct DocumentIndex {
  // The first declaration of each name; keys borrow the document's texts.
  std::unordered_map<std::string_view, const State*> states;
  std::unordered_map<std::string_view, const Resource*> resources;
  std::unordered_map<std::string_view, const TypeDecl*> types;
  // Per resource, the first mutation of each name.
  std::unordered_map<const Resource*, std::unordered_map<std::string_view, const Mutation*>> mutations;

  static DocumentIndex of(const Document& document);

  const State* state(std::string_view name) const;
  const Resource* resource(std::string_view name) const;
  const TypeDecl* type(std::string_view name) const;
  const Mutation* mutation(const Resource& resource, std::string_view name) const;
};

// What `repeater_source` answers, from the index.
std::optional<RepeaterSource> indexed_repeater_source(const DocumentIndex& index, const Node& node);
// Whether `text_fields` would give any field, from the index.
bool has_text_fields(const DocumentIndex& index, std::string_view resource, std::string_view state);

}  // namespace vell
