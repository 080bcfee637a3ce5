#include "compiler/sanitize.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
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

std::string join_lines(std::span<const std::string_view> lines) {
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

// Trims in place, so that the text keeps the room for its final line feed.
void trim(std::string& text) {
  const std::string_view kept = unicode::trim(text);
  const size_t head = static_cast<size_t>(kept.data() - text.data());
  text.resize(head + kept.size());
  text.erase(0, head);
}

std::string trimmed_join(std::span<const std::string_view> lines) {
  std::string text = join_lines(lines);
  trim(text);
  return text;
}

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

// The same for one line. The lexer's block state starts afresh at every
// line at the margin, so only the lines from the last such line on are
// lexed: the tail rule asks this every round, about a text it has just
// taken a line off.
bool in_block(std::string_view text, const std::vector<std::string_view>& lines, size_t index) {
  size_t first = index;
  while (first > 0 && !is_margin_line(lines[first])) --first;
  LexResult lexed;
  const size_t from = static_cast<size_t>(lines[first].data() - text.data());
  lex_range(text, first == 0 ? 0 : from, text.size(), 1, lexed);
  const uint64_t number = index - first + 1;
  for (const Line& line : lexed.lines) {
    if (line.number == number) return line.block;
  }
  return false;
}

// A line's text after its spaces and tabs starts with an ASCII byte that is
// neither white space nor `mark`: it cannot be a fence or a rule, and most
// lines are ruled out so without trimming them.
bool starts_other_than(std::string_view line, std::string_view marks) {
  size_t k = 0;
  while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) ++k;
  if (k == line.size()) return false;
  const unsigned char c = static_cast<unsigned char>(line[k]);
  const bool ascii_space = c == '\n' || c == '\v' || c == '\f' || c == '\r';
  return c < 0x80 && !ascii_space && marks.find(static_cast<char>(c)) == std::string_view::npos;
}

bool is_fence(std::string_view line) {
  return !starts_other_than(line, "`") && unicode::trim_start(line).starts_with("```");
}

// A thematic break: three or more of one of "*", "-", "_" and nothing else.
bool is_rule(std::string_view line) {
  if (starts_other_than(line, "*-_")) return false;
  const std::string_view text = unicode::trim(line);
  if (text.size() < 3) return false;
  const char mark = text.front();
  if (mark != '*' && mark != '-' && mark != '_') return false;
  return std::all_of(text.begin(), text.end(), [mark](char c) { return c == mark; });
}

// The lines that `is_candidate` picks out and that lie outside every raw or
// js body, in order. The text is lexed only when some line is a candidate:
// most pages have neither fences nor rules.
template <typename Test>
std::vector<size_t> markup_lines(std::string_view text, const std::vector<std::string_view>& lines,
                                 Test is_candidate) {
  std::vector<size_t> found;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (is_candidate(lines[i])) found.push_back(i);
  }
  if (found.empty()) return found;
  const std::vector<bool> block = block_lines(text, lines.size());
  std::erase_if(found, [&block](size_t i) { return block[i]; });
  return found;
}

// The body of the first fenced block, or nothing when no line is a fence.
std::optional<std::string> fenced_body(std::string_view source, const std::vector<std::string_view>& lines) {
  const std::vector<size_t> fences = markup_lines(source, lines, is_fence);
  if (fences.empty()) return std::nullopt;
  const size_t open = fences[0];
  const size_t close = fences.size() > 1 ? fences[1] : lines.size();
  return trimmed_join(std::span(lines).subspan(open + 1, close - open - 1));
}

std::string without_rules(std::string_view text, const std::vector<std::string_view>& lines,
                          uint64_t& rules_dropped) {
  const std::vector<size_t> rules = markup_lines(text, lines, is_rule);
  rules_dropped += rules.size();
  if (rules.empty()) return trimmed_join(lines);
  std::vector<std::string_view> kept;
  kept.reserve(lines.size() - rules.size());
  for (size_t i = 0, r = 0; i < lines.size(); ++i) {
    if (r < rules.size() && rules[r] == i) {
      ++r;
    } else {
      kept.push_back(lines[i]);
    }
  }
  return trimmed_join(kept);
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
  if (in_block(text, lines, index)) return std::nullopt;
  const uint64_t number = index + 1;
  bool rejected = false;
  for (const Diagnostic& d : diagnose(text, registry)) {
    if (d.severity != Severity::Error || d.span.line != number) continue;
    if (d.suggestion) return std::nullopt;  // a later step knows how to mend it
    rejected = true;
  }
  if (!rejected || begins_like_vell(first_word(lines[index]), registry)) return std::nullopt;
  // What follows the line is blank, and the trim takes it away.
  return trimmed_join(std::span(lines).first(index));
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
  const std::vector<std::string_view> source_lines = collect_lines(source);
  std::optional<std::string> body = fenced_body(source, source_lines);
  result.fenced = body.has_value();
  std::string text = body ? without_rules(*body, collect_lines(*body), result.rules_dropped)
                          : without_rules(source, source_lines, result.rules_dropped);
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
