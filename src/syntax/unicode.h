// The few Unicode facts the compiler needs, with ASCII fast paths; backed by ICU.
// All text handed around inside the compiler is valid UTF-8 (it comes from a
// Python str), but every decoder here still tolerates malformed bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vell::unicode {

struct Decoded {
  char32_t cp;   // U+FFFD for a malformed sequence
  size_t len;    // bytes consumed, at least 1
};

// The character starting at byte `i` of `s` (i < s.size()).
Decoded decode(std::string_view s, size_t i);
void append_utf8(std::string& out, char32_t cp);
size_t char_count(std::string_view s);
bool is_char_boundary(std::string_view s, size_t i);

bool is_white_space(char32_t cp);    // White_Space
bool is_alphabetic(char32_t cp);     // Alphabetic
bool is_numeric(char32_t cp);        // general categories Nd, Nl, No
bool is_alphanumeric(char32_t cp);   // is_alphabetic || is_numeric
bool is_uppercase(char32_t cp);      // Uppercase
bool is_lowercase(char32_t cp);      // Lowercase
bool is_grapheme_extend(char32_t cp);
bool is_id_start(char32_t cp);       // ID_Start
bool is_id_continue(char32_t cp);    // ID_Continue

enum class Category { Cc, Cf, Cs, Co, Cn, Zl, Zp, Zs, Other };
Category category(char32_t cp);      // only the categories the compiler asks about

// Full upper-case mapping (may be several characters, e.g. ß -> SS).
std::string to_upper_full(char32_t cp);
// Full lower-case mapping (may be several characters, e.g. İ -> i̇).
std::string to_lower_full(char32_t cp);

namespace detail {
std::string_view trim_end_any(std::string_view s);
std::string_view trim_start_any(std::string_view s);
}  // namespace detail

// Trims Unicode White_Space at both ends / at the end. A text that already
// ends (starts) with printable ASCII, nearly every one, is answered inline.
inline std::string_view trim_end(std::string_view s) {
  if (!s.empty()) {
    const unsigned char b = static_cast<unsigned char>(s.back());
    if (b > 0x20 && b < 0x80) return s;
  }
  return detail::trim_end_any(s);
}
inline std::string_view trim_start(std::string_view s) {
  if (!s.empty()) {
    const unsigned char b = static_cast<unsigned char>(s.front());
    if (b > 0x20 && b < 0x80) return s;
  }
  return detail::trim_start_any(s);
}
inline std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

// The double-quoted literal form with backslash escapes used by generated
// code and by the module's error texts.
std::string debug_quote(std::string_view s);
void append_debug_quote(std::string& out, std::string_view s);

}  // namespace vell::unicode
