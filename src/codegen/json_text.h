// The JSON text of a string and of a number, one rule for every JSON the
// system writes: the module's compact results and the backends' pretty files.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vell::json {

void write_string(std::string& out, std::string_view text);
// The bytes write_string appends for `text`, quotes included.
size_t escaped_size(std::string_view text);
// write_string into room already made: escaped_size(text) bytes at `at`;
// returns the end of what it wrote.
char* write_string_at(char* at, std::string_view text);
// The same without the quotes. Every byte is escaped on its own, so a text
// may be written in pieces cut anywhere, each into room of six bytes a byte.
char* write_escaped_at(char* at, std::string_view text);
// What write_escaped_at writes for `text`, escaped once more: the text as it
// stands when the JSON it is part of is itself the contents of a JSON
// string. Room of seven bytes a byte; `added` grows by the bytes the second
// escape adds (what this writes less what write_escaped_at would).
char* write_escaped_twice_at(char* at, std::string_view text, size_t& added);
void write_double(std::string& out, double d);
void write_unsigned(std::string& out, uint64_t n);

// The bytes write_unsigned appends for `n`. Inline, with the writer below:
// a list of findings writes four numbers each, and a call costs as much as
// the digits.
inline size_t unsigned_size(uint64_t n) {
  // From the number of bits, a guess that is the count or one short of it.
  static constexpr uint64_t powers[] = {1,
                                        10,
                                        100,
                                        1000,
                                        10000,
                                        100000,
                                        1000000,
                                        10000000,
                                        100000000,
                                        1000000000,
                                        10000000000,
                                        100000000000,
                                        1000000000000,
                                        10000000000000,
                                        100000000000000,
                                        1000000000000000,
                                        10000000000000000,
                                        100000000000000000,
                                        1000000000000000000,
                                        10000000000000000000u};
  const size_t guess = (static_cast<size_t>(std::bit_width(n | 1)) * 1233) >> 12;
  return guess + ((n | 1) >= powers[guess] ? 1 : 0);
}

namespace detail {
// "00" to "99", so that a number is written two digits a step.
inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
}  // namespace detail

// write_unsigned into room of unsigned_size(n) bytes at `at`; returns the
// end of what it wrote.
inline char* write_unsigned_at(char* at, uint64_t n) {
  char* const end = at + unsigned_size(n);
  char* p = end;
  while (n >= 100) {
    p -= 2;
    std::memcpy(p, detail::digit_pairs + 2 * (n % 100), 2);
    n /= 100;
  }
  if (n >= 10) {
    std::memcpy(p - 2, detail::digit_pairs + 2 * n, 2);
  } else {
    p[-1] = static_cast<char>('0' + n);
  }
  return end;
}

}  // namespace vell::json
