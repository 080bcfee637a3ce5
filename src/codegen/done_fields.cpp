#include "codegen/done_fields.h"

namespace vell {

DoneFields::DoneFields(DoneFieldPairs pairs) : pairs_(std::move(pairs)) {
  first_.reserve(pairs_.size());
  for (const auto& pair : pairs_) first_.add(pair);
}

std::optional<std::string_view> DoneFields::find(std::string_view collection) const {
  if (const auto* pair = first_.find(collection)) return pair->second;
  return std::nullopt;
}

std::optional<std::string> done_field_of(const DoneFields* fields, std::string_view collection) {
  if (!fields) return std::nullopt;
  if (const std::optional<std::string_view> field = fields->find(collection)) return std::string(*field);
  return std::nullopt;
}

}  // namespace vell
