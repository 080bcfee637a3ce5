// Feeds arbitrary bytes to sanitize, fix and repair, and checks what they
// promise: sanitize only removes whole lines, a fix round changes nothing
// outside the spans of the suggestions it was given, no rounds change
// nothing at all, and repair never leaves more errors than it was handed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/analysis.h"
#include "compiler/fix.h"
#include "compiler/sanitize.h"
#include "expect.h"
#include "syntax/unicode.h"

namespace {

// Every stretch of `source` between the spans of its mechanical
// suggestions comes back verbatim, in order, after one round.
void check_one_round(std::string_view source) {
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (const vell::Diagnostic& d : vell::diagnose(source, vell::Registry::shared_builtin())) {
    if (vell::is_mechanical(d)) spans.emplace_back(d.span.start, d.span.end);
  }
  std::sort(spans.begin(), spans.end());
  const std::string fixed = vell::fix_source(source, 1).text;
  size_t at = 0;
  uint64_t start = 0;
  spans.emplace_back(source.size(), source.size());
  for (const auto& [from, to] : spans) {
    if (from > start) {
      const std::string_view kept = source.substr(start, from - start);
      const size_t found = fixed.find(kept, at);
      VELL_EXPECT(found != std::string::npos);
      at = found + kept.size();
    }
    start = std::max(start, to);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);

  const vell::Sanitized sanitized = vell::sanitize_source(source);
  for (std::string_view line : vell::collect_lines(sanitized.text)) {
    VELL_EXPECT(source.find(vell::unicode::trim(line)) != std::string_view::npos);
  }

  VELL_EXPECT(vell::fix_source(source, 0).text == source);
  check_one_round(source);

  const vell::RepairResult repaired = vell::repair_source(source, 3);
  VELL_EXPECT(repaired.errors_after <= repaired.errors_before);
  uint64_t errors = 0;
  for (const vell::Diagnostic& d : repaired.diagnostics) errors += d.severity == vell::Severity::Error;
  VELL_EXPECT(errors == repaired.errors_after);
  return 0;
}
