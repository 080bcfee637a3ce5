// (key, value) pairs kept in order, answering for a key the value of its
// first pair, as a scan in order would. Every lowering may ask, and a scan
// per question cost a page of many pairs the product of the two.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/first_by_name.h"

namespace vell {

using TextPairs = std::vector<std::pair<std::string, std::string>>;

class FirstPairs {
 public:
  explicit FirstPairs(TextPairs pairs);
  // The index points into the pairs.
  FirstPairs(const FirstPairs&) = delete;
  FirstPairs& operator=(const FirstPairs&) = delete;

  std::optional<std::string_view> find(std::string_view key) const;
  const TextPairs& pairs() const { return pairs_; }

 private:
  TextPairs pairs_;
  FirstByName<std::pair<std::string, std::string>> first_;
};

}  // namespace vell
