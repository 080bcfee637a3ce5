// The first resource and the first type of each name, and each resource's
// first mutation of each name. A page of many resources, each shown by a
// repeater, asks once per repeater for its resource and row type, and a scan
// of the declarations per question cost the product of the two.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/first_by_name.h"
#include "ast/lib.h"
#include "ast/mutation_index.h"

namespace vell {

class DeclIndex {
 public:
  // The document must outlive the index and keep its declarations.
  explicit DeclIndex(const Document& document);

  const Resource* resource(std::string_view name) const;
  const TypeDecl* type(std::string_view name) const;
  // The first of `resource`'s mutations so named; `resource` is one of the
  // document's.
  const Mutation* mutation(const Resource& resource, std::string_view name) const;

 private:
  const Document& document_;
  FirstByName<Resource> resources_;
  FirstByName<TypeDecl> types_;
  // Made at the first call asked of: the static pages and the row-type
  // questions never ask, and a page may declare a million mutations.
  mutable std::optional<MutationIndex> mutations_;
};

// What repeater_source, repeater_fields and text_fields answer, from the index.
std::optional<RepeaterSource> repeater_source(const DeclIndex& index, const Node& node);
std::vector<std::string> repeater_fields(const DeclIndex& index, const Node& node);
std::vector<std::string> text_fields(const Document& document, const DeclIndex& index,
                                     std::string_view resource, std::string_view state);

}  // namespace vell
