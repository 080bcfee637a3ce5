#include "compiler/sanitize.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "compiler/analysis.h"
#include "registry/lib.h"
#include "syntax/lib.h"
#include "syntax/unicode.h"

namespace vell {

namespace {

// The tail rule analyses the whole text once per round; the bound also caps
// how much of a page it can take away.
constexpr int kTailRounds = 12;

// Words that begin a directive or a block: a line starting with one is
// broken vell, left for the later repair steps, never prose.
constexpr std::array<std::string_view, 11> kLeadingWords = {
    "on", "js", "def", "raw", "page", "type", "data", "auth", "state", "store", "route",
};

std::string join_lines(const std::vector<std::string_view>& lines) {
  size_t size = 0;
  for (std::string_view line : lines) size += line.size() + 1;
  std::string text;
  text.reserve(size);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += '\n';
    text += lines[i];
  }
  return text;
}

std::string trimmed(std::string_view text) { return std::string(unicode::trim(text)); }

// Which of the text's lines lie inside a raw or js body, as the lexer reads
// the text. Such a line is host code: a "```" or "---" in it is part of a
// template literal or a comment, not a fence or a rule, and removing it
// would cut into the page.
std::vector<bool> block_lines(std::string_view text, size_t line_count) {
  std::vector<bool> block(line_count, false);
  for (const Line& line : lex(text).lines) {
    if (line.block && line.number >= 1 && line.number <= line_count) block[line.number - 1] = true;
  }
  return block;
}

bool is_fence(std::string_view line) {
  return unicode::trim_start(line).starts_with("```");
}

// A thematic break: three or more of one of "*", "-", "_" and nothing else.
bool is_rule(std::string_view line) {
  const std::string_view text = unicode::trim(line);
  if (text.size() < 3) return false;
  const char mark = text.front();
  if (mark != '*' && mark != '-' && mark != '_') return false;
  return std::all_of(text.begin(), text.end(), [mark](char c) { return c == mark; });
}

// The body of the first fenced block, or nothing when no line is a fence.
std::optional<std::string> fenced_body(std::string_view source) {
  const std::vector<std::string_view> lines = collect_lines(source);
  const std::vector<bool> block = block_lines(source, lines.size());
  size_t open = 0;
  while (open < lines.size() && (block[open] || !is_fence(lines[open]))) ++open;
  if (open == lines.size()) return std::nullopt;
  size_t close = open + 1;
  while (close < lines.size() && (block[close] || !is_fence(lines[close]))) ++close;
  const std::vector<std::string_view> body(lines.begin() + static_cast<std::ptrdiff_t>(open) + 1,
                                           lines.begin() + static_cast<std::ptrdiff_t>(close));
  return trimmed(join_lines(body));
}

// Walks the lines, passing over thematic breaks and counting them.
struct KeptLines {
  const std::vector<std::string_view>& lines;
  const std::vector<bool>& block;
  size_t next = 0;
  uint64_t& rules_dropped;
};

const std::string_view* next_kept_line(KeptLines& walk) {
  while (walk.next < walk.lines.size()) {
    const size_t i = walk.next++;
    if (!walk.block[i] && is_rule(walk.lines[i])) {
      ++walk.rules_dropped;
      continue;
    }
    return &walk.lines[i];
  }
  return nullptr;
}

std::string without_rules(std::string_view text, uint64_t& rules_dropped) {
  const std::vector<std::string_view> lines = collect_lines(text);
  const std::vector<bool> block = block_lines(text, lines.size());
  std::vector<std::string_view> kept;
  kept.reserve(lines.size());
  KeptLines walk{lines, block, 0, rules_dropped};
  while (const std::string_view* line = next_kept_line(walk)) kept.push_back(*line);
  return trimmed(join_lines(kept));
}

std::string_view first_word(std::string_view line) {
  const std::string_view text = unicode::trim(line);
  size_t end = 0;
  while (end < text.size()) {
    const unicode::Decoded d = unicode::decode(text, end);
    if (unicode::is_white_space(d.cp)) break;
    end += d.len;
  }
  return text.substr(0, end);
}

// A word that begins like vell: a tag, a near tag, or a directive word.
bool begins_like_vell(std::string_view word, const Registry& registry) {
  if (registry.get(word) || registry.suggest_tag(word)) return true;
  return std::find(kLeadingWords.begin(), kLeadingWords.end(), word) != kLeadingWords.end();
}

// One round of the tail rule: the text without its last line, or nothing
// when that line stays.
std::optional<std::string> drop_tail_line(const std::string& text, const Registry& registry) {
  const std::vector<std::string_view> lines = collect_lines(text);
  size_t last = lines.size();
  while (last > 0 && unicode::trim(lines[last - 1]).empty()) --last;
  if (last <= 1) return std::nullopt;  // no line, or only the first: a one-line text stays whole
  const size_t index = last - 1;
  if (block_lines(text, lines.size())[index]) return std::nullopt;
  const uint64_t number = index + 1;
  bool rejected = false;
  for (const Diagnostic& d : diagnose(text, registry)) {
    if (d.severity != Severity::Error || d.span.line != number) continue;
    if (d.suggestion) return std::nullopt;  // a later step knows how to mend it
    rejected = true;
  }
  if (!rejected || begins_like_vell(first_word(lines[index]), registry)) return std::nullopt;
  std::vector<std::string_view> kept(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(index));
  kept.insert(kept.end(), lines.begin() + static_cast<std::ptrdiff_t>(index) + 1, lines.end());
  return trimmed(join_lines(kept));
}

}  // namespace

std::vector<std::string_view> collect_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t newline = text.find('\n', start);
    if (newline == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, newline - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = newline + 1;
  }
  return lines;
}

Sanitized sanitize_source(std::string_view source) {
  Sanitized result;
  std::optional<std::string> body = fenced_body(source);
  result.fenced = body.has_value();
  std::string text = without_rules(body ? std::string_view(*body) : source, result.rules_dropped);
  const Registry& registry = Registry::shared_builtin();
  for (int round = 0; round < kTailRounds; ++round) {
    std::optional<std::string> shorter = drop_tail_line(text, registry);
    if (!shorter) break;
    text = std::move(*shorter);
    ++result.tail_lines_dropped;
  }
  if (!text.empty()) text += '\n';
  result.text = std::move(text);
  return result;
}

}  // namespace vell
