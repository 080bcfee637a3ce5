/*
 * Answers questions about single code points, maps their case, and counts, trims and quotes UTF-8
 * text. The property tests settle code points below 0x80 with plain comparisons and take the rest
 * to ICU, after a range check. Text functions walk a string with decode, moving on by the length
 * it reports, and pass the code point to those tests; append_utf8 is the way back from code points
 * to bytes. Nothing is kept between calls, so order does not matter.
 */
#include "syntax/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

namespace vell::unicode {

namespace {

constexpr char32_t replacement = 0xFFFD;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// A code point ICU may be asked about: anything else (a decoder never yields
// one, but callers may pass any value) has no properties.
bool in_range(char32_t cp) { return cp <= 0x10FFFF; }

bool has(char32_t cp, UProperty property) {
  return in_range(cp) && u_hasBinaryProperty(static_cast<UChar32>(cp), property) != 0;
}

}  // namespace

// Surrogates and values past 0x10FFFF are written as U+FFFD, so the output stays valid UTF-8 for
// whatever value comes in. U+20AC, for example, takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = replacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Non-ASCII characters advance by the length decode reports, which must be at least 1 for the loop
// to end.
size_t char_count(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    i += static_cast<unsigned char>(s[i]) < 0x80 ? 1 : decode(s, i).len;
  }
  return n;
}

// Both ends count as boundaries, so an empty string has one at 0, and an index past the end is
// refused before the byte is read. One byte is examined, so a stray continuation byte is no
// boundary either.
bool is_char_boundary(std::string_view s, size_t i) {
  if (i == 0 || i == s.size()) return true;
  if (i > s.size()) return false;
  return !is_continuation(static_cast<unsigned char>(s[i]));
}

bool is_white_space(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  return has(cp, UCHAR_WHITE_SPACE);
}

bool is_alphabetic(char32_t cp) {
  // Setting bit 0x20 folds capitals onto small letters. The neighbours stay out: '@' becomes 0x60,
  // just below 'a', and '[' becomes 0x7B, just above 'z'.
  if (cp < 0x80) return (cp | 0x20) >= 'a' && (cp | 0x20) <= 'z';
  return has(cp, UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  if (!in_range(cp)) return false;
  const auto type = u_charType(static_cast<UChar32>(cp));
  // Wider than decimal digits: letter numbers such as the Roman numeral U+2167 and other numbers
  // such as the fraction U+00BD count too.
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_alphanumeric(char32_t cp) { return is_alphabetic(cp) || is_numeric(cp); }

bool is_uppercase(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z';
  return has(cp, UCHAR_UPPERCASE);
}

bool is_lowercase(char32_t cp) {
  if (cp < 0x80) return cp >= 'a' && cp <= 'z';
  return has(cp, UCHAR_LOWERCASE);
}

bool is_grapheme_extend(char32_t cp) {
  if (cp < 0x80) return false;
  return has(cp, UCHAR_GRAPHEME_EXTEND);
}

bool is_id_start(char32_t cp) {
  if (cp < 0x80) return is_alphabetic(cp);
  return has(cp, UCHAR_ID_START);
}

bool is_id_continue(char32_t cp) {
  // The underscore may continue an identifier but not start one: is_id_start rejects it.
  if (cp < 0x80) return is_alphabetic(cp) || (cp >= '0' && cp <= '9') || cp == '_';
  return has(cp, UCHAR_ID_CONTINUE);
}

Category category(char32_t cp) {
  if (cp < 0x80) {
    if (cp < 0x20 || cp == 0x7F) return Category::Cc;
    return cp == ' ' ? Category::Zs : Category::Other;
  }
  if (!in_range(cp)) return Category::Cn;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR: return Category::Cc;
    case U_FORMAT_CHAR: return Category::Cf;
    case U_SURROGATE: return Category::Cs;
    case U_PRIVATE_USE_CHAR: return Category::Co;
    case U_UNASSIGNED: return Category::Cn;
    case U_LINE_SEPARATOR: return Category::Zl;
    case U_PARAGRAPH_SEPARATOR: return Category::Zp;
    case U_SPACE_SEPARATOR: return Category::Zs;
    default: return Category::Other;
  }
}

namespace {

using CaseMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Returns a string because one code point can map to several: U+00DF in upper case is "SS". When
// ICU reports a failure, the code point comes back unmapped.
std::string map_case_full(char32_t cp, CaseMapping mapping, bool upper) {
  std::string out;
  if (cp < 0x80) {
    char c = static_cast<char>(cp);
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    out.push_back(c);
    return out;
  }
  if (!in_range(cp) || (cp >= 0xD800 && cp <= 0xDFFF)) {
    append_utf8(out, cp);
    return out;
  }
  // Two units, since a code point above 0xFFFF is a surrogate pair in UTF-16.
  UChar src[2];
  int32_t src_len = 0;
  UBool error = false;
  U16_APPEND(src, src_len, 2, static_cast<UChar32>(cp), error);
  // The longest full case mapping of one code point is three UTF-16 units.
  UChar dst[16];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = mapping(dst, 16, src, src_len, "", &status);
  // ICU returns the length it needed, which may exceed the buffer; the check on `n` keeps the loop
  // below inside `dst`.
  if (error || U_FAILURE(status) || n > 16) {
    append_utf8(out, cp);
    return out;
  }
  for (int32_t k = 0; k < n;) {
    UChar32 c;
    U16_NEXT(dst, k, n, c);
    append_utf8(out, static_cast<char32_t>(c));
  }
  return out;
}

}  // namespace

std::string to_upper_full(char32_t cp) { return map_case_full(cp, u_strToUpper, true); }
std::string to_lower_full(char32_t cp) { return map_case_full(cp, u_strToLower, false); }

namespace {

// Start of the last character of a non-empty `s`, and the character itself.
// A malformed tail is taken one byte at a time, as a non-space character.
Decoded last_char(std::string_view s, size_t& start) {
  const size_t end = s.size();
  size_t k = end - 1;
  // A UTF-8 character has at most four bytes, so the search goes back no more than three from the
  // last one.
  const size_t floor = end >= 4 ? end - 4 : 0;
  while (k > floor && is_continuation(static_cast<unsigned char>(s[k]))) --k;
  const Decoded d = decode(s, k);
  // The decoded character must end exactly at the end of `s`. For 'a' followed by a stray 0x80,
  // decoding from 'a' covers one byte of two, so the stray byte alone is reported, as U+FFFD, and
  // trimming stops there.
  if (k + d.len == end) {
    start = k;
    return d;
  }
  start = end - 1;
  return {replacement, 1};
}

}  // namespace

std::string_view detail::trim_end_any(std::string_view s) {
  while (!s.empty()) {
    const unsigned char b = static_cast<unsigned char>(s.back());
    if (b < 0x80) {
      if (!is_white_space(b)) break;
      s.remove_suffix(1);
      continue;
    }
    size_t start = 0;
    const Decoded d = last_char(s, start);
    if (!is_white_space(d.cp)) break;
    s = s.substr(0, start);
  }
  return s;
}

std::string_view detail::trim_start_any(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b != ' ' && (b < 0x09 || b > 0x0D)) break;  // ASCII White_Space
      ++i;
      continue;
    }
    const Decoded d = decode(s, i);
    if (!is_white_space(d.cp)) break;
    i += d.len;
  }
  return s.substr(i);
}

std::string debug_quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  append_debug_quote(out, s);
  return out;
}

void append_debug_quote(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    // The bulk of ordinary text passes here undecoded; 0x7F is left out so that it is escaped as a
    // control character below.
    if (b >= 0x20 && b < 0x7F) {
      if (b == '"' || b == '\\') out.push_back('\\');
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    const Decoded d = decode(s, i);
    const char32_t cp = d.cp;
    switch (cp) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0:
        // Before a digit, "\0" would read as an octal escape, which strict-mode
        // JavaScript rejects; the code-point form means the same everywhere.
        if (i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') {
          out += "\\u{0}";
        } else {
          out += "\\0";
        }
        break;
      default: {
        // Controls, format characters, unassigned and private-use code points and non-ASCII
        // separators would be invisible or ambiguous in the output. A grapheme extender would
        // attach itself to the character before it, even the opening quote.
        const bool escaped = category(cp) != Category::Other || is_grapheme_extend(cp);
        if (!escaped) {
          append_utf8(out, cp);
          break;
        }
        out += "\\u{";
        // Six hex digits cover 0x10FFFF; leading zeros are skipped but the last digit is always
        // kept. For U+0301 the shift falls from 20 to 8, and the digits written are 301.
        int shift = 20;
        while (shift > 0 && ((cp >> shift) & 0xF) == 0) shift -= 4;
        for (; shift >= 0; shift -= 4) out.push_back(hex[(cp >> shift) & 0xF]);
        out.push_back('}');
      }
    }
    // Each `break` above leaves just the switch, so every decoded character reaches this step.
    i += d.len;
  }
  out.push_back('"');
}

}  // namespace vell::unicode
