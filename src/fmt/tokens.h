// The line writer of the formatter: one lexer line, with what the formatter
// decided about it, written back as normalised source text.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "registry/lib.h"
#include "registry/tag_index.h"
#include "syntax/lib.h"

namespace vell {

// The place of a directive keyword in the canonical order: page, type, data,
// state, store, on, route, auth, def.
std::optional<unsigned> directive_rank(std::string_view word);
inline constexpr unsigned directive_count = 9;

// Whether gluing `next` after `word` and a colon would make the lexer read
// one url route where there were three tokens (`http` `:` `//x`).
bool glue_makes_url(const Token& word, const Token& next);

// One token as source text. A string loses its quotes only in canonical
// form, where `bare_ok`, and when it reads back as the same single word.
std::string print_token(const Token& token, bool bare_ok, bool canonical);

// A line's tokens with fixed spacing, appended to `out`: `a = b` becomes
// `a=b`, `a , b` becomes `a, b` (`/a = b` stays `/a =b`); an action or a `|` ends the line, the text
// after the `|` kept as written.
void print_tokens(std::string& out, std::span<const Token> tokens, const Line& line, bool canonical);

// A directive line whose first word is `keyword`, appended to `out`.
void print_directive(std::string& out, std::string_view keyword, const Line& line, bool canonical);

// Appends one output line: `spaces` spaces, the content and "\n". A line that
// is `verbatim`, or `flagged` (the lexer found something in it beyond a tab
// in its indentation), is written as the author wrote it; an `override`
// replaces the content of any other line. A directive's own rules apply to
// a line written at the margin only. `tags` indexes the builtin vocabulary.
void emit_line(std::string& out, const Line& line, size_t spaces, bool verbatim,
               std::optional<std::string_view> override, bool flagged, const TagIndex& tags,
               bool canonical);

}  // namespace vell
