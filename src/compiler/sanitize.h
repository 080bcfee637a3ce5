// Strips what a model wraps around a page: the code fence and the prose
// around it, horizontal rules, and chatty or truncated lines at the end.
// It only selects and removes whole lines and trims the ends; it never
// rewrites what it keeps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vell {

struct Sanitized {
  std::string text;
  uint64_t rules_dropped = 0;
  uint64_t tail_lines_dropped = 0;
  bool fenced = false;
};

Sanitized sanitize_source(std::string_view source);

// The text cut after every "\n"; the "\n" and one "\r" before it leave the
// line, and a final "\n" starts no empty line.
std::vector<std::string_view> collect_lines(std::string_view text);

}  // namespace vell
