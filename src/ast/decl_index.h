// The first resource and the first type of each name, and each resource's
// first mutation of each name. A page of many resources, each shown by a
// repeater, asks once per repeater for its resource and row type, and a scan
// of the declarations per question cost the product of the two.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <string_view>
#include <vector>

#include "ast/first_by_name.h"
#include "ast/lib.h"
#include "ast/mutation_index.h"

namespace vell {

// The field names of one row type, and those a where= search reads.
struct TypeFieldNames {
  TypeFieldNames() = default;
  // `set` views the strings of `names`, which a copy would not own.
  TypeFieldNames(const TypeFieldNames&) = delete;
  TypeFieldNames& operator=(const TypeFieldNames&) = delete;

  std::vector<std::string> names;
  std::vector<std::string> texts;  // typed "string" or untyped
  bool keyed = false;              // one is named `id`
  // Whether one of `names` is so named; hashed when there are many, as a
  // filtered repeater over the type asks once.
  bool holds(std::string_view name) const;
  std::unordered_set<std::string_view> set;  // views into `names`, when many
};

class DeclIndex {
 public:
  // The document must outlive the index and keep its declarations.
  explicit DeclIndex(const Document& document);

  const Resource* resource(std::string_view name) const;
  const TypeDecl* type(std::string_view name) const;
  // The first of `resource`'s mutations so named; `resource` is one of the
  // document's.
  const Mutation* mutation(const Resource& resource, std::string_view name) const;
  // The fields of the type so named, made once per type: a page of many
  // repeaters over one wide type asks for them once per repeater, and
  // reading the type's fields at each asking cost the product of the two.
  // The same object for every asking of one type; an undeclared type has
  // one shared empty answer.
  const TypeFieldNames& row_fields(std::string_view type) const;
  // Null: the empty answer.
  const TypeFieldNames& row_fields(const TypeDecl* type) const;

 private:
  const Document& document_;
  FirstByName<Resource> resources_;
  FirstByName<TypeDecl> types_;
  // Made at the first call asked of: the static pages and the row-type
  // questions never ask, and a page may declare a million mutations.
  mutable std::optional<MutationIndex> mutations_;
  mutable std::unordered_map<const TypeDecl*, TypeFieldNames> row_fields_;
  TypeFieldNames no_fields_;
};

// What repeater_source, repeater_fields and text_fields answer, from the index.
std::optional<RepeaterSource> repeater_source(const DeclIndex& index, const Node& node);
std::vector<std::string> repeater_fields(const DeclIndex& index, const Node& node);
// The fields of the repeater's row type, shared as `DeclIndex::row_fields`.
const TypeFieldNames& repeater_row_fields(const DeclIndex& index, const Node& node);
std::vector<std::string> text_fields(const Document& document, const DeclIndex& index,
                                     std::string_view resource, std::string_view state);

}  // namespace vell
