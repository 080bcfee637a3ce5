// The first mutation of each name, per resource. A page calls each of many
// mutations from its own action, and a scan of the resource's mutations per
// call cost the product of the two.
#pragma once

#include <string_view>
#include <unordered_map>

#include "ast/first_by_name.h"
#include "ast/lib.h"

namespace vell {

class MutationIndex {
 public:
  MutationIndex() = default;
  // The document must outlive the index and keep its declarations.
  explicit MutationIndex(const Document& document);

  // The first of `resource`'s mutations so named, as a scan of its list
  // finds it; `resource` is one of the document's.
  const Mutation* find(const Resource& resource, std::string_view name) const;

 private:
  // Only the resources that declare a mutation.
  std::unordered_map<const Resource*, FirstByName<Mutation>> tables_;
};

}  // namespace vell
