// Whether a state's domain holds a value. A page may compare or assign one
// state of a long domain with each of its members, and a scan of the domain
// per question would cost the product of the two; a short domain is still
// scanned, which is cheaper than any table.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "ast/first_by_name.h"
#include "ast/lib.h"

namespace vell {

class DomainIndex {
 public:
  // The answer of a scan of `state.domain` for a member equal to `value`.
  // A long domain is put in a set on its first question; the state must
  // outlive the index and keep its domain unchanged.
  bool holds(const State& state, std::string_view value) const;

  static constexpr size_t kScanned = 16;

 private:
  mutable std::unordered_map<const State*, std::unique_ptr<FirstByName<Text>>> sets_;
};

}  // namespace vell
