// The boolean field of each resource's rows, which the open and done
// aggregates and filters test. Every repeater's where= and every aggregate
// asks for its collection's, and a scan of the page's pairs per question
// cost a page of many resources the product of the two.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "codegen/first_pairs.h"

namespace vell {

using DoneFieldPairs = TextPairs;  // (collection, field)

// find answers the field of the first pair of that collection.
using DoneFields = FirstPairs;

// The field of `collection` in `fields`, as a repeater's filter takes it:
// none without the pairs or a pair of that collection.
std::optional<std::string> done_field_of(const DoneFields* fields, std::string_view collection);

}  // namespace vell
