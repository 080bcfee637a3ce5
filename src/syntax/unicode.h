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

// The character starting at byte `i` of `s` (i < s.size()). Inline: the
// loops that read text a character at a time are where it is called most.
inline Decoded decode(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return {b0, 1};

  // The accepted range of the second byte excludes overlong forms, surrogates
  // and values above U+10FFFF; a malformed sequence consumes its maximal valid
  // prefix so that the next character starts where a decoder would resync.
  size_t need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0xFFFD, 1};
  }
  size_t len = 1;
  for (size_t k = 0; k < need; ++k) {
    if (i + len >= s.size()) return {0xFFFD, len};
    const unsigned char b = byte(i + len);
    if (k == 0 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return {0xFFFD, len};
    cp = (cp << 6) | (b & 0x3F);
    ++len;
  }
  return {cp, len};
}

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
