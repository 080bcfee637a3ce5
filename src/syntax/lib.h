// Source positions, diagnostics with their stable codes, and the line lexer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vell {

struct Span {
  uint64_t start = 0;
  uint64_t end = 0;
  uint32_t line = 0;
  uint32_t column = 0;
  bool operator==(const Span&) const = default;
};

enum class Severity : uint8_t { Error = 0, Warning = 1, Note = 2 };

// The conformance level of a call: "core" for documents from untrusted
// agents, "app" for the full vocabulary.
enum class Level : uint8_t { Core, App };

// Lower-case variant name, as diagnostics are serialised.
std::string_view severity_name(Severity severity);

// Every code the compiler reports, in its fixed order. VELL0092 is never
// produced but keeps its place; VELL0102 comes last.
enum class Code : uint8_t {
  VELL0001, VELL0002, VELL0003, VELL0004,
  VELL0010, VELL0011,
  VELL0020, VELL0021, VELL0022, VELL0023,
  VELL0030, VELL0031, VELL0032, VELL0033,
  VELL0040, VELL0041,
  VELL0050, VELL0051,
  VELL0061, VELL0062, VELL0063, VELL0064, VELL0065,
  VELL0070, VELL0071, VELL0072, VELL0073, VELL0074, VELL0075,
  VELL0080, VELL0081, VELL0082, VELL0083, VELL0084,
  VELL0090, VELL0091, VELL0092, VELL0093, VELL0094, VELL0095, VELL0096,
  VELL0097, VELL0098, VELL0099, VELL0100, VELL0101, VELL0103, VELL0104,
  VELL0102,
};
inline constexpr size_t code_count = 49;

// "VELL" and the member's four digits.
std::string_view code_text(Code code);
// The severity a code is usually reported with; for the codes reported with
// two severities this is Error, and the never-produced VELL0092 says Error too.
Severity default_severity(Code code);

struct Diagnostic {
  std::string code;
  std::string message;
  std::optional<std::string> help;
  std::optional<std::string> suggestion;
  Span span;
  Severity severity = Severity::Error;
  Code code_id = Code::VELL0001;
};

// Severity Error, no help, no suggestion; `code` filled from the member.
Diagnostic diag_owned(Code code, std::string message, Span span);
Diagnostic diag_static(Code code, std::string_view message, Span span);
Diagnostic with_help(Diagnostic diagnostic, std::string_view help);

// The lexer's unterminated-construct errors: which 1 is VELL0002, 2 is VELL0003.
Diagnostic syntax_error(int which, std::string_view message, Span span);

enum class TokenKind : uint8_t {
  Word, Number, Str, Binding, Action, Anchor, Route, Pipe, Equals, Colon, Comma,
};

// Token and line texts borrow the lexed source (or, for a string literal with
// escapes, the LexResult's decoded texts): a lex result is read while the
// source it came from is still held, and copying every text cost more than
// scanning it.
struct Token {
  TokenKind kind = TokenKind::Word;
  std::string_view text;  // empty for Pipe, Equals, Colon, Comma
  Span span;
};

struct Line {
  std::string_view text;           // content after the indentation, trailing white space removed
  std::span<const Token> tokens;   // in the LexResult's list; empty for lines inside a raw or js block
  size_t indent = 0;           // a space counts 1, a tab 2
  size_t line_start = 0;       // offset of the physical line's first byte
  size_t start = 0;            // offset of the content's first byte
  uint32_t number = 0;         // physical line number from 1
  bool block = false;          // inside a raw or js block's body: verbatim, never markup
};

struct LexResult {
  std::vector<Line> lines;
  std::vector<Diagnostic> diagnostics;
  // Every line's tokens, one line after the other: one list for all of them
  // spares an allocation per line.
  std::vector<Token> tokens;
  // The texts of string literals whose escapes make them differ from the
  // source; a deque never moves what it holds, so tokens may point into it.
  std::deque<std::string> decoded;
  // lex_range's own room for each line's token range while the token list
  // may still move; kept here so that a page lexed piece by piece asks for
  // it once, not once per piece.
  std::vector<std::pair<size_t, size_t>> token_ranges;
};

LexResult lex(std::string_view source);

// Whether the lexer reads the byte as part of a word: not a control byte, not
// the space and not one of the punctuation bytes that start other tokens.
bool is_word_byte(char c);

// Lexes the lines of `source` that start in [from, to) onto `out`, as lex
// would: `from` starts a line numbered `number`, and `to` is the end of the
// source or the start of a line whose first byte is printable ASCII other
// than the space (no block or other state of the lexer reaches past such a
// line). Gives the number of the line at `to`. A long page is lexed piece by
// piece this way so that its lines are parsed while still in cache.
uint32_t lex_range(std::string_view source, size_t from, size_t to, uint32_t number,
                   LexResult& out);

// Whether a physical line begins with printable ASCII other than the space
// and is no comment. Such a line sits at the margin and ends every construct
// above it: the lexer's state starts afresh there, and no element,
// directive, block or run of mutation lines reaches past it. A comment does
// not end one: the lexer drops it, and the lines under it belong to the line
// above it.
bool is_margin_line(std::string_view line);

// Where a piece of `source` that starts at the line start `from` and holds
// at least `at_least` bytes may end for lex_range: the start of the first
// line past that which is_margin_line, or the end of the source.
size_t lex_piece_end(std::string_view source, size_t from, size_t at_least);

}  // namespace vell
