// The mechanical repair loops: applying the analysis's unambiguous
// suggestions round after round, and the whole pass a caller runs on a
// model's reply before asking the model again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/lib.h"

namespace vell {

// One applicable suggestion: the diagnostic's span and its replacement.
struct Edit {
  std::string replacement;
  uint64_t start = 0;
  uint64_t end = 0;
  std::string code;
};

struct FixResult {
  std::string text;
  std::vector<std::string> codes;  // of every applied edit, in the order applied
  uint64_t rounds = 0;             // rounds that found at least one applicable suggestion
};

// A suggestion that needs no judgement: it holds neither "…" nor a line
// feed. An empty one qualifies: it deletes the span.
bool is_mechanical(const Diagnostic& diagnostic);

// One round's edits against `text`: sorted by start, largest first (stable),
// then applied from the end of the text towards its start, skipping any
// that overlaps the one applied before it, falls outside the text or inside
// a character, or would join what white space separates. Appends the code
// of each applied edit to `codes`.
std::string apply_edits(std::string_view text, std::vector<Edit> edits, std::vector<std::string>& codes);

FixResult fix_source(std::string_view source, uint64_t max_rounds);

struct RepairResult {
  std::string text;
  std::vector<std::string> applied;      // the fix step's codes; empty when it was undone
  DiagnosticList diagnostics;   // of the final text, in analysis order
  uint64_t rules_dropped = 0;            // the sanitize step's counts, 0 when it was undone
  uint64_t tail_lines_dropped = 0;
  bool fenced = false;
  uint64_t rounds = 0;                   // the fix step's rounds, 0 when it was undone
  uint64_t errors_before = 0;            // Error diagnostics of the given source
  uint64_t errors_after = 0;             // and of the final text
  bool reformatted = false;
};

// Sanitize, format, then fix, each step kept only when it leaves no more
// errors than the given source had.
RepairResult repair_source(std::string_view source, uint64_t max_rounds);

}  // namespace vell
