/*
 * Answers a key with its first pair's value, indexing the pairs only once they are in their final
 * place.
 */
#include "codegen/first_pairs.h"

namespace vell {

FirstPairs::FirstPairs(TextPairs pairs) : pairs_(std::move(pairs)) {
  first_.reserve(pairs_.size());
  for (const auto& pair : pairs_) first_.add(pair);
}

std::optional<std::string_view> FirstPairs::find(std::string_view key) const {
  if (const auto* pair = first_.find(key)) return pair->second;
  return std::nullopt;
}

}  // namespace vell
