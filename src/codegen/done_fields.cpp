/*
 * Looks up a collection in an optional index and copies the field out, so callers own it.
 */
#include "codegen/done_fields.h"

namespace vell {

std::optional<std::string> done_field_of(const DoneFields* fields, std::string_view collection) {
  if (!fields) return std::nullopt;
  if (const std::optional<std::string_view> field = fields->find(collection)) return std::string(*field);
  return std::nullopt;
}

}  // namespace vell
