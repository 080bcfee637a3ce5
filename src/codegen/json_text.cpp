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
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>  // used only where the processor is asked first
#endif

namespace vell::json {

void write_unsigned(std::string& out, uint64_t n) {
  char buf[24];
  out.append(buf, write_unsigned_at(buf, n));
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

// Writes the escape of a byte that needs one; `Twice`, the escape of that
// escape, as it stands when the JSON text it is part of is itself the
// contents of a JSON string. `added` counts the bytes the second escape
// adds: two for a quote or a backslash, one for a control byte.
template <bool Twice>
char* put_escape(char* at, unsigned char c, [[maybe_unused]] size_t& added) {
  static constexpr char hex[] = "0123456789abcdef";
  *at++ = '\\';
  if constexpr (Twice) *at++ = '\\';
  if (const char letter = escape_letters[c]; letter != 0) {
    if constexpr (Twice) {
      const bool doubled = c == '"' || c == '\\';
      if (doubled) *at++ = '\\';
      added += doubled ? 2 : 1;
    }
    *at = letter;
    return at + 1;
  }
  if constexpr (Twice) ++added;
  at[0] = 'u';
  at[1] = '0';
  at[2] = '0';
  at[3] = hex[c >> 4];
  at[4] = hex[c & 0xF];
  return at + 5;
}

template <bool Twice>
char* put_escaped(char* at, unsigned char c, size_t& added) {
  if (c >= 0x20 && c != '"' && c != '\\') {
    *at = static_cast<char>(c);
    return at + 1;
  }
  return put_escape<Twice>(at, c, added);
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

uint64_t load8(const unsigned char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

uint32_t load4(const unsigned char* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, 4);
  return word;
}

// The bytes of a text shorter than a block, in one register, read without
// reading past the text: two overlapping words, so a byte may stand twice
// and the register is only fit for asking whether any byte needs an escape.
__m128i short_block(const unsigned char* bytes, size_t n) {
  if (n >= 8) return _mm_set_epi64x(static_cast<long long>(load8(bytes + n - 8)), static_cast<long long>(load8(bytes)));
  if (n >= 4) return _mm_set_epi32(0x20202020, 0x20202020, static_cast<int>(load4(bytes + n - 4)), static_cast<int>(load4(bytes)));
  // Fewer than four: each byte repeated into a word of blanks' width.
  uint32_t word = 0x20202020;
  if (n > 0) word = bytes[0] * 0x01010101u;
  if (n > 1) word = (word & 0x0000ffffu) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[n - 1]} << 24);
  return _mm_set_epi32(0x20202020, 0x20202020, 0x20202020, static_cast<int>(word));
}

// Copies a text shorter than a block with the same overlapping words.
char* copy_short(char* at, const char* from, size_t n) {
  if (n >= 8) {
    std::memcpy(at, from, 8);
    std::memcpy(at + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(at, from, 4);
    std::memcpy(at + n - 4, from + n - 4, 4);
  } else {
    for (size_t i = 0; i < n; ++i) at[i] = from[i];
  }
  return at + n;
}

// Whether a text shorter than a block needs no escape.
[[gnu::always_inline]] inline bool short_is_plain(const unsigned char* bytes, size_t n) { return special_mask(short_block(bytes, n)) == 0; }

// Quote-dense text (a page's markup, a JSON file inside a JSON text) has
// several escapes in most blocks. Where the processor has AVX2, a block
// whose escapes are quotes, backslashes and line ends is written in pieces
// of eight: each piece's bytes, line ends turned into "n", are spread out by
// one shuffle that puts a backslash before every byte that needs one.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VELL_JSON_SHUFFLE 1

struct Spread {
  alignas(16) unsigned char order[256][16];  // per piece's mask: where each output byte comes from
  unsigned char length[256];                  // and how many output bytes it has
};

// Lanes 0-7 of the shuffled register are the piece's bytes, lanes 8-15
// backslashes.
constexpr Spread spread = [] {
  Spread table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned char n = 0;
    for (unsigned char j = 0; j < 8; ++j) {
      if ((mask >> j) & 1) table.order[mask][n++] = 8;
      table.order[mask][n++] = j;
    }
    for (unsigned char k = n; k < 16; ++k) table.order[mask][k] = 0x80;
    table.length[mask] = n;
  }
  return table;
}();

const bool can_shuffle = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

// Writes blocks of 32 while at least 64 bytes remain to be read, so that
// every sixteen-byte store stays inside the room of what is still to come;
// stops early at a block with a control byte other than a line end, which
// the caller's loop writes.
__attribute__((target("avx2"))) void write_dense(char*& out, const char*& in, const char* end) {
  const __m256i backslashes = _mm256_set1_epi8('\\');
  char* at = out;
  const char* from = in;
  while (end - from >= 64) {
    // Line ends become "n" first; a control byte left after that is one
    // this loop does not write.
    const __m256i loaded = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    const __m256i line_ends = _mm256_cmpeq_epi8(loaded, _mm256_set1_epi8('\n'));
    const __m256i block = _mm256_add_epi8(loaded, _mm256_and_si256(line_ends, _mm256_set1_epi8('n' - '\n')));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(block, _mm256_set1_epi8(0x1f)), block)) != 0) break;
    const __m256i special = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('"')),
                                                            _mm256_cmpeq_epi8(block, backslashes)),
                                            line_ends);
    const auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(special));
    if (mask == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), block);
      at += 32;
      from += 32;
      continue;
    }
    // Per sixteen-byte lane, its first eight bytes and its last eight.
    const unsigned m0 = mask & 0xff;
    const unsigned m1 = (mask >> 8) & 0xff;
    const unsigned m2 = (mask >> 16) & 0xff;
    const unsigned m3 = mask >> 24;
    const auto* orders = reinterpret_cast<const __m128i*>(spread.order);
    const __m256i first_order =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(orders + m0)), _mm_load_si128(orders + m2), 1);
    const __m256i last_order =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(orders + m1)), _mm_load_si128(orders + m3), 1);
    const __m256i firsts = _mm256_shuffle_epi8(_mm256_unpacklo_epi64(block, backslashes), first_order);
    const __m256i lasts = _mm256_shuffle_epi8(_mm256_unpackhi_epi64(block, backslashes), last_order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(firsts));
    at += spread.length[m0];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(lasts));
    at += spread.length[m1];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_extracti128_si256(firsts, 1));
    at += spread.length[m2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_extracti128_si256(lasts, 1));
    at += spread.length[m3];
    from += 32;
  }
  out = at;
  in = from;
}

// What the escapes of `text` add to its size, 32 bytes a step while 32
// remain; the bytes not yet measured are left in `text`. A finding's
// message is mostly plain text a few hundred bytes long, measured before
// it is written.
__attribute__((target("avx2"))) size_t added_by_escapes_wide(std::string_view& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t added = 0;
  size_t i = 0;
  for (; i + 32 <= text.size(); i += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
    const __m256i special =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('"')),
                                        _mm256_cmpeq_epi8(block, _mm256_set1_epi8('\\'))),
                        _mm256_cmpeq_epi8(_mm256_min_epu8(block, _mm256_set1_epi8(0x1f)), block));
    for (auto rest = static_cast<uint32_t>(_mm256_movemask_epi8(special)); rest != 0; rest &= rest - 1) {
      added += escape_letters[bytes[i + static_cast<size_t>(std::countr_zero(rest))]] != 0 ? 1 : 5;
    }
  }
  text.remove_prefix(i);
  return added;
}
#endif
#endif

}  // namespace

size_t escaped_size(std::string_view text) {
  size_t size = 2;
#if defined(VELL_JSON_SHUFFLE)
  if (can_shuffle && text.size() >= 64) {
    const size_t whole = text.size();
    size += added_by_escapes_wide(text);
    size += whole - text.size();
  }
#endif
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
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
  if (i < text.size() && short_is_plain(bytes + i, text.size() - i)) return size + (text.size() - i);
#endif
  for (; i < text.size(); ++i) size += escaped_length(bytes[i]);
  return size;
}

char* write_string_at(char* at, std::string_view text) {
  *at++ = '"';
#if defined(__SSE2__)
  // Most texts are names, classes and words, short and plain.
  if (text.size() < 16 && short_is_plain(reinterpret_cast<const unsigned char*>(text.data()), text.size())) {
    at = copy_short(at, text.data(), text.size());
    *at = '"';
    return at + 1;
  }
#endif
  at = write_escaped_at(at, text);
  *at++ = '"';
  return at;
}

namespace {

template <bool Twice>
char* escape_at(char* at, std::string_view text, size_t& added) {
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
#if defined(VELL_JSON_SHUFFLE)
    if (!Twice && can_shuffle) {
      write_dense(at, from, end);
      if (end - from < 32) break;
    }
#endif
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
      at = put_escape<Twice>(at, static_cast<unsigned char>(*special), added);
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
    at = put_escaped<Twice>(at, static_cast<unsigned char>(*from++), added);
  }
  if (from != end && short_is_plain(reinterpret_cast<const unsigned char*>(from), static_cast<size_t>(end - from))) {
    at = copy_short(at, from, static_cast<size_t>(end - from));
    from = end;
  }
#endif
  while (from != end) at = put_escaped<Twice>(at, static_cast<unsigned char>(*from++), added);
  return at;
}

}  // namespace

char* write_escaped_at(char* at, std::string_view text) {
  size_t unused = 0;
  return escape_at<false>(at, text, unused);
}

char* write_escaped_twice_at(char* at, std::string_view text, size_t& added) {
#if defined(__SSE2__)
  // Most texts are names, classes and words, short and plain.
  if (text.size() < 16 && short_is_plain(reinterpret_cast<const unsigned char*>(text.data()), text.size())) {
    return copy_short(at, text.data(), text.size());
  }
#endif
  return escape_at<true>(at, text, added);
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
    if (short_is_plain(bytes + i, text.size() - i)) return text.size();
    while (escaped_length(bytes[i]) == 1) ++i;
    return i;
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
