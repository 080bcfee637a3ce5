// The JSON text of a string and of a number, one rule for every JSON the
// system writes: the module's compact results and the backends' pretty files.
#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace vell::json
