// The boolean field of each resource's rows, which the open and done
// aggregates and filters test. Every repeater's where= and every aggregate
// asks for its collection's, and a scan of the page's pairs per question
// cost a page of many resources the product of the two.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/first_by_name.h"

namespace vell {

using DoneFieldPairs = std::vector<std::pair<std::string, std::string>>;  // (collection, field)

class DoneFields {
 public:
  explicit DoneFields(DoneFieldPairs pairs);
  // The index points into the pairs.
  DoneFields(const DoneFields&) = delete;
  DoneFields& operator=(const DoneFields&) = delete;

  // The field of the first pair of that collection, as a scan in order
  // would find it.
  std::optional<std::string_view> find(std::string_view collection) const;
  const DoneFieldPairs& pairs() const { return pairs_; }

 private:
  DoneFieldPairs pairs_;
  FirstByName<std::pair<std::string, std::string>> first_;
};

// The field of `collection` in `fields`, as a repeater's filter takes it:
// none without the pairs or a pair of that collection.
std::optional<std::string> done_field_of(const DoneFields* fields, std::string_view collection);

}  // namespace vell
