/*
 * Computes a page's output limit from its source size and words the error for exceeding it.
 */
#include "codegen/budget.h"

#include <string>
#include <utility>

namespace vell {

OutputBudget OutputBudget::for_source(uint64_t source_bytes) {
  constexpr uint64_t per_byte = 64;
  constexpr uint64_t base = uint64_t{16} << 20;
  const uint64_t most = std::numeric_limits<uint64_t>::max();
  // Comparing by division cannot overflow; past this bound the sum below would wrap to a small
  // limit, so the limit saturates.
  if (source_bytes > (most - base) / per_byte) return OutputBudget(most);
  return OutputBudget(per_byte * source_bytes + base);
}

Diagnostic output_too_large(std::string_view backend, uint64_t limit, const Span& span) {
  std::string message = "`";
  message += backend;
  message += "` backend: the output would exceed ";
  message += std::to_string(limit);
  message += " bytes";
  return diag_owned(Code::VELL0030, std::move(message), span);
}

}  // namespace vell
