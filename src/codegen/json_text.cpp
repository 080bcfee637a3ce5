#include "codegen/json_text.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vell::json {

void write_unsigned(std::string& out, uint64_t n) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  out.append(buf, end);
}

void write_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  if (std::signbit(d)) {
    out += '-';
    d = -d;
  }
  if (d == 0) {
    out += "0.0";
    return;
  }
  // The shortest digits that read back as `d`, in the form D[.DDD]e±XX.
  char buf[40];
  auto end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific).ptr;
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());

  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      size_t integral = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= integral) {
        out += digits;
        out.append(integral - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, integral);
        out += '.';
        out.append(digits, integral);
      }
    }
    return;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  write_unsigned(out, static_cast<uint64_t>(exponent < 0 ? -exponent : exponent));
}

namespace {

// A control character takes six bytes (\u00XX) unless it has a two-byte name.
bool has_name(unsigned char c) { return c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

size_t escaped_length(unsigned char c) {
  if (c == '"' || c == '\\') return 2;
  if (c < 0x20) return has_name(c) ? 2 : 6;
  return 1;
}

// The letter after the backslash of a byte with a two-byte escape; 0 for
// a byte written as it is or as \u00XX.
constexpr auto escape_letters = [] {
  std::array<char, 256> letters{};
  letters['"'] = '"';
  letters['\\'] = '\\';
  letters['\b'] = 'b';
  letters['\t'] = 't';
  letters['\n'] = 'n';
  letters['\f'] = 'f';
  letters['\r'] = 'r';
  return letters;
}();

// Writes the escape of a byte that needs one.
char* put_escape(char* at, unsigned char c) {
  static constexpr char hex[] = "0123456789abcdef";
  at[0] = '\\';
  if (const char letter = escape_letters[c]; letter != 0) {
    at[1] = letter;
    return at + 2;
  }
  at[1] = 'u';
  at[2] = '0';
  at[3] = '0';
  at[4] = hex[c >> 4];
  at[5] = hex[c & 0xF];
  return at + 6;
}

char* put_escaped(char* at, unsigned char c) {
  if (c >= 0x20 && c != '"' && c != '\\') {
    *at = static_cast<char>(c);
    return at + 1;
  }
  return put_escape(at, c);
}

#if defined(__SSE2__)
// Sixteen bytes at a time: a page's markup is runs of a few dozen plain
// bytes between quotes and line ends, so most blocks need no escape.

__m128i control_bytes(__m128i block) { return _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1f)), block); }

// Bit i set when byte i of the block needs an escape.
unsigned special_mask(__m128i block) {
  const __m128i quote = _mm_cmpeq_epi8(block, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), control_bytes(block))));
}

// The mask of the last `n` (< 16) bytes of a text, read through a copy so
// that nothing past the text is read; bits from `n` up are clear.
unsigned tail_mask(const unsigned char* bytes, size_t n) {
  alignas(16) unsigned char block[16] = {};
  std::memcpy(block, bytes, n);
  return special_mask(_mm_load_si128(reinterpret_cast<const __m128i*>(block))) & ((1u << n) - 1);
}
#endif

}  // namespace

size_t escaped_size(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t size = 2;
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    size += 16;
    for (unsigned rest = special_mask(block); rest != 0; rest &= rest - 1) {
      size += escape_letters[bytes[i + static_cast<size_t>(std::countr_zero(rest))]] != 0 ? 1 : 5;
    }
  }
  // Most texts are short, and a short text is most often all plain.
  if (i < text.size() && tail_mask(bytes + i, text.size() - i) == 0) return size + (text.size() - i);
#endif
  for (; i < text.size(); ++i) size += escaped_length(bytes[i]);
  return size;
}

char* write_string_at(char* at, std::string_view text) {
  *at++ = '"';
  const char* from = text.data();
  const char* const end = from + text.size();
#if defined(__SSE2__)
  // Each input byte writes at least one, so while sixteen remain to be read
  // there is room for sixteen more: sixteen bytes are stored and only the
  // plain run at their start is kept. While 32 remain, each plain run of a
  // block is copied that way from where it starts, so a block with several
  // escapes (markup in a JSON text has a quote or a line end every few
  // bytes) is read once.
  while (end - from >= 32) {
    const char* const block_end = from + 16;
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), block);
    unsigned mask = special_mask(block);
    if (mask == 0) {
      at += 16;
      from = block_end;
      continue;
    }
    const char* const block_start = from;
    do {
      const char* const special = block_start + std::countr_zero(mask);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
      at += special - from;
      at = put_escape(at, static_cast<unsigned char>(*special));
      from = special + 1;
      mask &= mask - 1;
    } while (mask != 0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    at += block_end - from;
    from = block_end;
  }
  while (end - from >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), block);
    const unsigned mask = special_mask(block);
    if (mask == 0) {
      at += 16;
      from += 16;
      continue;
    }
    const int plain = std::countr_zero(mask);
    at += plain;
    from += plain;
    at = put_escaped(at, static_cast<unsigned char>(*from++));
  }
  if (from != end && tail_mask(reinterpret_cast<const unsigned char*>(from), static_cast<size_t>(end - from)) == 0) {
    std::memcpy(at, from, static_cast<size_t>(end - from));
    at += end - from;
    from = end;
  }
#endif
  while (from != end) at = put_escaped(at, static_cast<unsigned char>(*from++));
  *at++ = '"';
  return at;
}

namespace {

// The length of the prefix of `text` that needs no escape.
size_t plain_prefix(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= text.size(); i += 16) {
    const unsigned mask = special_mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)));
    if (mask != 0) return i + static_cast<size_t>(std::countr_zero(mask));
  }
  if (i < text.size()) {
    const unsigned mask = tail_mask(bytes + i, text.size() - i);
    return mask == 0 ? text.size() : i + static_cast<size_t>(std::countr_zero(mask));
  }
#endif
  for (; i < text.size(); ++i) {
    if (escaped_length(bytes[i]) != 1) return i;
  }
  return i;
}

}  // namespace

void write_string(std::string& out, std::string_view text) {
  // Most texts (names, classes, words) need no escape: one scan and one copy.
  const size_t plain = plain_prefix(text);
  if (plain == text.size()) {
    out += '"';
    out.append(text);
    out += '"';
    return;
  }
  // Sized once and written through a pointer: appending run by run costs
  // more than the bytes themselves.
  const size_t start = out.size();
  out.resize(start + plain + escaped_size(text.substr(plain)));
  write_string_at(out.data() + start, text);
}

}  // namespace vell::json
