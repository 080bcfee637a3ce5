// How much a backend may write for one page. A small page can ask for an
// enormous output (one long value shown in thousands of places, one option
// list under thousands of selects), and a caller that runs the compiler
// in-process must not pay gigabytes for it. So every backend writes against
// an OutputBudget, and stops as soon as it is spent instead of building the
// whole text first.
//
// How a backend uses it:
//  - `Backend::emit` and `Backend::writer` receive the budget of the call;
//    a backend that wraps another hands the same budget on.
//  - Wherever one step of the writing can add more than a small, fixed
//    amount (after each node of the tree, and inside any loop that repeats a
//    value of the page: a hole filled from a state, an option per member of a
//    domain), the backend asks `fits` with the number of bytes it holds so
//    far (or that the text being built holds). Once the answer is false it
//    writes nothing more and returns what it has.
//  - A backend that writes through a LineWriter (codegen/line_writer.h)
//    hands it the budget with `limit_to`: the writer then checks every line
//    and drops its text once the budget is spent, and the backend only asks
//    `spent()` after each node to stop walking.
//  - The compile driver, not the backend, then throws the output away and
//    reports `output_too_large`; no file is written.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "syntax/lib.h"

namespace vell {

class OutputBudget {
 public:
  // No limit: for callers that want the whole output, however large.
  OutputBudget() = default;
  explicit OutputBudget(uint64_t limit) : limit_(limit) {}

  // The budget of a page whose source has `source_bytes`: 64 bytes of
  // output per source byte, plus 16 MiB.
  static OutputBudget for_source(uint64_t source_bytes);

  uint64_t limit() const { return limit_; }
  bool exceeded() const { return exceeded_; }

  // Whether `written` bytes are within the limit; once they are not, the
  // budget stays spent and every later answer is false.
  bool fits(uint64_t written) {
    if (written > limit_) exceeded_ = true;
    return !exceeded_;
  }

 private:
  uint64_t limit_ = std::numeric_limits<uint64_t>::max();
  bool exceeded_ = false;
};

// The VELL0030 Error "`{backend}` backend: the output would exceed {limit}
// bytes" at `span`.
Diagnostic output_too_large(std::string_view backend, uint64_t limit, const Span& span);

}  // namespace vell
