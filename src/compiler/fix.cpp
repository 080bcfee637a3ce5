#include "compiler/fix.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "compiler/analysis.h"
#include "compiler/sanitize.h"
#include "fmt/print.h"
#include "registry/lib.h"
#include "syntax/unicode.h"

namespace vell {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

bool holds_white_space(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const unicode::Decoded d = unicode::decode(text, i);
    if (unicode::is_white_space(d.cp)) return true;
    i += d.len;
  }
  return false;
}

// Whether the edit can go in without cutting a character or joining what
// white space separates. Every edit tested here ends at or before the
// start of the one applied before it, so the bytes it looks at are still
// the source's own.
bool applies(const Edit& edit, std::string_view text) {
  if (edit.start > text.size() || edit.start > edit.end || edit.end > text.size()) return false;
  if (!unicode::is_char_boundary(text, edit.start) || !unicode::is_char_boundary(text, edit.end)) {
    return false;
  }
  const std::string_view replaced = text.substr(edit.start, edit.end - edit.start);
  return !(holds_white_space(replaced) && !holds_white_space(edit.replacement));
}

}  // namespace

// The applied edits never overlap, so the new text is built in one pass
// instead of moving the tail once per edit.
std::string apply_edits(std::string_view text, std::vector<Edit> edits, std::vector<std::string>& codes) {
  std::stable_sort(edits.begin(), edits.end(),
                   [](const Edit& a, const Edit& b) { return a.start > b.start; });
  uint64_t last = std::numeric_limits<uint64_t>::max();
  std::vector<const Edit*> applied;
  for (const Edit& edit : edits) {
    if (edit.end > last || !applies(edit, text)) continue;
    last = edit.start;
    applied.push_back(&edit);
    codes.push_back(edit.code);
  }
  size_t size = text.size();
  for (const Edit* edit : applied) size = size - (edit->end - edit->start) + edit->replacement.size();
  std::string out;
  out.reserve(size);
  size_t at = 0;
  for (auto it = applied.rbegin(); it != applied.rend(); ++it) {
    const Edit& edit = **it;
    out.append(text.substr(at, edit.start - at));
    out += edit.replacement;
    at = edit.end;
  }
  out.append(text.substr(at));
  return out;
}

bool is_mechanical(const Diagnostic& diagnostic) {
  if (!diagnostic.suggestion) return false;
  const std::string_view suggestion = *diagnostic.suggestion;
  return suggestion.find(kEllipsis) == std::string_view::npos && suggestion.find('\n') == std::string_view::npos;
}

namespace {

using Findings = std::optional<DiagnosticList>;

uint64_t error_count(const DiagnosticList& diagnostics) {
  return static_cast<uint64_t>(std::count_if(diagnostics.begin(), diagnostics.end(), [](const Diagnostic& d) {
    return d.severity == Severity::Error;
  }));
}

// The fix loop. `findings` holds, when the caller has them, the findings of
// `source`, and is left holding those of the returned text when the loop's
// last analysis was of that text: repair then need not analyse it again.
FixResult fix_loop(std::string_view source, uint64_t max_rounds, Findings& findings) {
  FixResult result;
  result.text = std::string(source);
  const Registry& registry = Registry::shared_builtin();
  for (uint64_t round = 0; round < max_rounds; ++round) {
    DiagnosticList diagnostics = findings ? std::move(*findings) : diagnose(result.text, registry);
    findings.reset();
    std::vector<Edit> edits;
    for (const Diagnostic& d : diagnostics) {
      if (is_mechanical(d)) edits.push_back(Edit{d.suggestion->str(), d.span.start, d.span.end, std::string(d.code())});
    }
    if (edits.empty()) {
      findings = std::move(diagnostics);
      break;
    }
    const size_t before = result.codes.size();
    result.text = apply_edits(result.text, std::move(edits), result.codes);
    ++result.rounds;
    if (result.codes.size() == before) {
      findings = std::move(diagnostics);  // nothing applied: still the text they describe
      break;
    }
  }
  return result;
}

}  // namespace

FixResult fix_source(std::string_view source, uint64_t max_rounds) {
  Findings none;
  return fix_loop(source, max_rounds, none);
}

// Every step is judged by the error count of the text it leaves. A text
// analysed once is never analysed again: its findings travel with it.
RepairResult repair_source(std::string_view source, uint64_t max_rounds) {
  const Registry& registry = Registry::shared_builtin();
  RepairResult result;
  DiagnosticList found = diagnose(source, registry);
  result.errors_before = error_count(found);
  // The budget is what the given source had. A sanitized text with more
  // errors is discarded, and then its count must not become the budget
  // either: the later steps could otherwise leave the page worse than it came.
  const uint64_t budget = result.errors_before;

  std::string text(source);
  Sanitized sanitized = sanitize_source(source);
  // A text that comes back as it was has the findings already in hand.
  std::optional<DiagnosticList> cleaned;
  if (sanitized.text != text) cleaned = diagnose(sanitized.text, registry);
  if (!cleaned || error_count(*cleaned) <= budget) {
    text = std::move(sanitized.text);
    if (cleaned) found = std::move(*cleaned);
    result.rules_dropped = sanitized.rules_dropped;
    result.tail_lines_dropped = sanitized.tail_lines_dropped;
    result.fenced = sanitized.fenced;
  }

  Printed printed = print_source(text, false);
  if (printed.changed) {
    DiagnosticList formatted = diagnose(printed.text, registry);
    // A formatting that would raise the count is dropped, and then it is not
    // reported as done.
    if (error_count(formatted) <= budget) {
      text = std::move(printed.text);
      found = std::move(formatted);
      result.reformatted = text != source;
    }
  }

  Findings findings = std::move(found);
  FixResult fixed = fix_loop(text, max_rounds, findings);
  if (!fixed.codes.empty()) {
    DiagnosticList after = findings ? std::move(*findings) : diagnose(fixed.text, registry);
    if (error_count(after) <= budget) {
      text = std::move(fixed.text);
      result.applied = std::move(fixed.codes);
      result.rounds = fixed.rounds;
      findings = std::move(after);
    } else {
      findings.reset();
    }
  } else {
    result.rounds = fixed.rounds;  // rounds whose every edit was skipped still count
  }
  result.diagnostics = findings ? std::move(*findings) : diagnose(text, registry);
  result.errors_after = error_count(result.diagnostics);
  result.text = std::move(text);
  return result;
}

}  // namespace vell
