// Findings on the copies of a `def` body. Every copy keeps the spans of the
// body's own lines, so whatever a pass finds in one copy it finds again, at
// the same place, in every other: a body called thousands of times would
// repeat each of its findings thousands of times. Each is kept once, where
// it is first found.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ast/lib.h"
#include "syntax/lib.h"

namespace vell {

class CopyFindings {
 public:
  explicit CopyFindings(const std::vector<Def>& defs);

  // Removes from `list`, from index `from` on, every finding inside a def
  // body that is the same (code, severity, texts and span) as one kept
  // before; the rest keep their order.
  void drop_repeats(std::vector<Diagnostic>& list, size_t from);

 private:
  bool in_body(const Span& span) const;

  std::vector<std::pair<uint64_t, uint64_t>> bodies_;  // source ranges, sorted, apart
  std::unordered_set<std::string> kept_;
};

}  // namespace vell
