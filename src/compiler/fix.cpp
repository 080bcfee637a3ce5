#include "compiler/fix.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "compiler/analysis.h"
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
  const std::string& suggestion = *diagnostic.suggestion;
  return suggestion.find(kEllipsis) == std::string::npos && suggestion.find('\n') == std::string::npos;
}

FixResult fix_source(std::string_view source, uint64_t max_rounds) {
  FixResult result;
  result.text = std::string(source);
  const Registry& registry = Registry::shared_builtin();
  for (uint64_t round = 0; round < max_rounds; ++round) {
    std::vector<Edit> edits;
    for (Diagnostic& d : diagnose(result.text, registry)) {
      if (!is_mechanical(d)) continue;
      edits.push_back(Edit{std::move(*d.suggestion), d.span.start, d.span.end, std::move(d.code)});
    }
    if (edits.empty()) break;
    const size_t before = result.codes.size();
    result.text = apply_edits(result.text, std::move(edits), result.codes);
    ++result.rounds;
    if (result.codes.size() == before) break;
  }
  return result;
}

}  // namespace vell
