// Findings on the copies of a `def` body. Every copy keeps the spans of the
// body's own lines, so whatever a pass finds in one copy it finds again, at
// the same place, in every other: a body called thousands of times would
// repeat each of its findings thousands of times. Each is kept once, where
// it is first found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ast/lib.h"
#include "syntax/lib.h"

namespace vell {

class CopyFindings {
 public:
  // `source_bytes`, the page's length, bounds what is kept to tell copies apart.
  CopyFindings(const std::vector<Def>& defs, uint64_t source_bytes);

  // Removes from `list`, from index `from` on, every finding inside a def
  // body that is the same (code, severity, texts and span) as one kept
  // before; the rest keep their order.
  void drop_repeats(std::vector<Diagnostic>& list, size_t from);

  // Whether the top-level `tree` is a copy of a body, exact to its spans,
  // that the passes have read whole often enough already. Then all it
  // could give them is given: each finding in it is a repeat, and what the
  // passes gather across trees (ids, link targets, headings, names used)
  // holds it already. Once is enough for a tree without ids, link targets
  // or `h1`, since nothing in it can meet another copy; one with them is
  // read twice, as the second copy is the one that meets the first (a
  // repeated id, a second `h1`) and a third meets them at the same places
  // again. A body called thousands of times is read once or twice, not
  // thousands of times.
  bool already_read(const Node& tree);
  // The same for a copy anywhere in a tree, whose findings also depend on
  // what the walk carries down to it: `surroundings`, written by the caller,
  // is the same text exactly when those are the same.
  bool already_read(const Node& tree, std::string_view surroundings);

  // Which def body a span lies in (bodies that overlap count as one), or
  // `kNoBody`: a copy of a body starts at the first node on the way down
  // that lies in it, below a node of another body or of none.
  static constexpr size_t kNoBody = SIZE_MAX;
  size_t body_of(const Span& span) const;

 private:

  bool in_body(const Span& span) const { return body_of(span) != kNoBody; }

  std::vector<std::pair<uint64_t, uint64_t>> bodies_;  // source ranges, sorted, apart
  std::unordered_set<std::string> kept_;
  // The trees met so far, each written out whole, with how many more
  // readings it needs; no more than `room_` bytes of them are kept (none
  // longer than a sixteenth of what is left), and a
  // tree met past that is simply read every time.
  std::unordered_map<std::string, uint8_t> trees_;
  uint64_t room_ = 0;
};

}  // namespace vell
