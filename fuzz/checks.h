// Readings of generated text that the fuzz targets share: whether a text is
// well-formed UTF-8, whether a page runs script, whether a JavaScript text
// closes every literal, comment and bracket it opens. Each answers with what
// it found, so a broken property names the place.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vell::fuzz {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF. A
// caller from Python can only pass such text, and gets back a str, which
// only such text can become.
bool valid_utf8(std::string_view text);

// Where `needle` (lower-case ASCII) first occurs in `text` from `from`,
// ignoring ASCII case; npos when it does not.
size_t find_ascii_ci(std::string_view text, std::string_view needle, size_t from = 0);

// What in an HTML page would run script, as a browser's parser reads it: a
// script element (but the stylesheet generator's own when `cdn_script`), an
// embedded frame or object, an event attribute, `srcdoc`, or an address with
// a scheme other than http, https, mailto (an image's source aside).
// None when the page is inert.
std::optional<std::string> script_in_page(std::string_view page, bool cdn_script);

// The first string, template literal, regular expression, comment or
// bracket that a JavaScript text leaves open or closes wrongly, read the
// way the language's lexer reads it (a `//` comment ends at any line
// terminator, U+2028 and U+2029 included); none when all are balanced.
// Regular expressions are told from division by the token before them.
std::optional<std::string> js_lex_fault(std::string_view code);

}  // namespace vell::fuzz
