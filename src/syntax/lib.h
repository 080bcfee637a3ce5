// Source positions, diagnostics with their stable codes, and the line lexer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "syntax/pages.h"

namespace vell {

// A list that may grow to megabytes on a long page: past a few megabytes
// its room is mapped in huge pages (see pages.h).
template <typename T>
using PagedList = std::vector<T, pages::Allocator<T>>;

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

// Room for many diagnostics' texts in a few large blocks instead of a heap
// block each: a hostile page reports millions of findings, and a block per
// text costs its header and rounding besides a malloc and a free. A block
// lives while any text made in it does, so a text may outlive its pool and
// be copied anywhere; one pool is used by one thread at a time.
class TextPool {
 public:
  TextPool() = default;
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;
  ~TextPool() { leave(); }

 private:
  friend class DiagnosticText;
  struct Block;
  // Room for `size` (> 0) bytes, which the caller fills before any other take.
  char* take(size_t size);
  // The same in a block of its own.
  static char* take_alone(size_t size);
  void leave();
  static Block* block_of(const char* text);
  static void hold(const char* text);
  static void release(const char* text);
  static void free(Block* block);

  Block* block_ = nullptr;
  char* at_ = nullptr;
  char* end_ = nullptr;
  size_t made_ = 0;  // texts made in block_
  size_t held_ = 0;  // bytes of all the blocks taken
};

// A text of a diagnostic: either a constant the program holds for its whole
// run, borrowed, or a copy of its own (on the heap, or in a TextPool's block,
// shared by its copies). Most helps and many messages are
// constants, and a hostile page reports millions of findings, so a constant
// costs no copy; any other text (a view, a string) is copied, and only
// `fixed` borrows.
class DiagnosticText {
 public:
  DiagnosticText() = default;
  DiagnosticText(std::string_view text) { own(text); }
  DiagnosticText(const std::string& text) { own(text); }
  explicit DiagnosticText(const char* text) { own(text); }
  // `text` must outlive every diagnostic: a constant of the program.
  static DiagnosticText fixed(std::string_view text) {
    DiagnosticText borrowed;
    borrowed.data_ = text.data();
    borrowed.size_ = text.size();
    return borrowed;
  }

  // A copy of `text` in `pool`'s room (on the heap without one).
  DiagnosticText(TextPool* pool, std::string_view text) {
    if (pool == nullptr) {
      own(text);
    } else if (!text.empty()) {
      char* copy = pool->take(text.size());
      text.copy(copy, text.size());
      data_ = copy;
      size_ = text.size() | kPooled;
    }
  }

  // The parts one after the other, in one copy of its own.
  static DiagnosticText joined(std::initializer_list<std::string_view> parts);
  // The same in a block of its own whose copies share it: for a text that
  // many findings repeat.
  static DiagnosticText shared(std::span<const std::string_view> parts);
  static DiagnosticText joined(TextPool* pool, std::initializer_list<std::string_view> parts);
  // A copy of its own of `size` bytes, which `write(char* at)` fills: for a
  // text of many small pieces whose sizes the caller knows.
  template <typename Write>
  static DiagnosticText written(size_t size, Write write) {
    DiagnosticText text;
    if (size == 0) return text;
    std::unique_ptr<char[]> copy(new char[size]);
    write(copy.get());
    text.data_ = copy.release();
    text.size_ = size | kOwned;
    return text;
  }
  template <typename Write>
  static DiagnosticText written(TextPool* pool, size_t size, Write write) {
    if (pool == nullptr) return written(size, write);
    DiagnosticText text;
    if (size == 0) return text;
    char* room = pool->take(size);
    write(room);
    text.data_ = room;
    text.size_ = size | kPooled;
    return text;
  }

  DiagnosticText(const DiagnosticText& other) { *this = other; }
  DiagnosticText(DiagnosticText&& other) noexcept { swap(other); }
  DiagnosticText& operator=(const DiagnosticText& other) {
    if (this == &other) return *this;
    if (!other.owned()) {
      if (other.pooled()) TextPool::hold(other.data_);
      release();
      data_ = other.data_;
      size_ = other.size_;
      return *this;
    }
    DiagnosticText copy(other.view());
    swap(copy);
    return *this;
  }
  DiagnosticText& operator=(DiagnosticText&& other) noexcept {
    DiagnosticText taken(std::move(other));
    swap(taken);
    return *this;
  }
  DiagnosticText& operator=(std::string_view text) {
    DiagnosticText copy(text);
    swap(copy);
    return *this;
  }
  DiagnosticText& operator=(const std::string& text) { return *this = std::string_view(text); }
  DiagnosticText& operator=(const char* text) { return *this = std::string_view(text); }
  ~DiagnosticText() { release(); }

  std::string_view view() const { return {data_, size()}; }
  operator std::string_view() const { return view(); }
  const char* data() const { return data_; }
  size_t size() const { return size_ & ~(kOwned | kPooled); }
  bool empty() const { return size() == 0; }
  std::string str() const { return std::string(view()); }
  template <typename... Args>
  size_t find(Args&&... args) const { return view().find(std::forward<Args>(args)...); }
  template <typename... Args>
  size_t rfind(Args&&... args) const { return view().rfind(std::forward<Args>(args)...); }

  friend bool operator==(const DiagnosticText& a, const DiagnosticText& b) { return a.view() == b.view(); }
  friend bool operator==(const DiagnosticText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const DiagnosticText& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const DiagnosticText& a, const char* b) { return a.view() == b; }

 private:
  // The top bit of size_ marks a copy of its own on the heap, which data_
  // points at; the next one a copy in a TextPool's block.
  static constexpr size_t kOwned = ~(~size_t{0} >> 1);
  static constexpr size_t kPooled = kOwned >> 1;
  bool owned() const { return (size_ & kOwned) != 0; }
  bool pooled() const { return (size_ & kPooled) != 0; }
  void own(std::string_view text);
  void release() {
    if (owned()) delete[] data_;
    if (pooled()) TextPool::release(data_);
    data_ = nullptr;
    size_ = 0;
  }
  void swap(DiagnosticText& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }
  const char* data_ = nullptr;  // null for the empty text
  size_t size_ = 0;
};

std::ostream& operator<<(std::ostream& out, const DiagnosticText& text);

// A help or a suggestion: a text or none, read as an optional text is. It
// takes the room of the text alone (a null text is none, and a present empty
// one borrows a constant), since a hostile page reports millions of findings
// and each carries two of these.
class OptionalText {
 public:
  OptionalText() = default;
  OptionalText(std::nullopt_t) {}
  template <typename T>
    requires std::is_constructible_v<DiagnosticText, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, OptionalText>)
  OptionalText(T&& text) {
    set(DiagnosticText(std::forward<T>(text)));
  }
  template <typename T>
    requires std::is_constructible_v<DiagnosticText, const T&>
  OptionalText(const std::optional<T>& text) {
    if (text) set(DiagnosticText(*text));
  }
  template <typename T>
    requires std::is_constructible_v<DiagnosticText, T&&>
  OptionalText(std::optional<T>&& text) {
    if (text) set(DiagnosticText(std::move(*text)));
  }

  bool has_value() const { return text_.data() != nullptr; }
  explicit operator bool() const { return has_value(); }
  const DiagnosticText& operator*() const { return text_; }
  const DiagnosticText* operator->() const { return &text_; }
  const DiagnosticText& value() const { return text_; }
  std::string value_or(std::string_view fallback) const {
    return std::string(has_value() ? text_.view() : fallback);
  }
  void reset() { text_ = DiagnosticText(); }

  friend bool operator==(const OptionalText& a, const OptionalText& b) {
    return a.has_value() == b.has_value() && a.text_ == b.text_;
  }
  friend bool operator==(const OptionalText& a, std::nullopt_t) { return !a.has_value(); }
  friend bool operator==(const OptionalText& a, std::string_view b) { return a.has_value() && a.text_ == b; }
  friend bool operator==(const OptionalText& a, const std::string& b) { return a.has_value() && a.text_ == b; }
  friend bool operator==(const OptionalText& a, const char* b) { return a.has_value() && a.text_ == b; }
  friend bool operator==(const OptionalText& a, const DiagnosticText& b) { return a.has_value() && a.text_ == b; }

 private:
  void set(DiagnosticText text) {
    text_ = text.data() ? std::move(text) : DiagnosticText::fixed(kPresentEmpty);
  }
  static constexpr std::string_view kPresentEmpty{"", 0};
  DiagnosticText text_;
};

std::ostream& operator<<(std::ostream& out, const OptionalText& text);

struct Diagnostic {
  DiagnosticText message;
  OptionalText help;
  OptionalText suggestion;
  Span span;
  Severity severity = Severity::Error;
  Code code_id = Code::VELL0001;

  // "VELL" and the four digits of `code_id`.
  std::string_view code() const { return code_text(code_id); }
};

// A call's findings: a page may have one a line, so the list is paged.
using DiagnosticList = PagedList<Diagnostic>;

// Severity Error, no help, no suggestion.
Diagnostic diag_owned(Code code, std::string message, Span span);
Diagnostic diag_static(Code code, std::string_view message, Span span);
Diagnostic with_help(Diagnostic diagnostic, std::string_view help);
// The same, borrowing a constant message or help instead of copying it.
Diagnostic diag_fixed(Code code, std::string_view message, Span span);
Diagnostic diag_text(Code code, DiagnosticText message, Span span);
Diagnostic with_fixed_help(Diagnostic diagnostic, std::string_view help);

// The lexer's unterminated-construct errors: which 1 is VELL0002, 2 is VELL0003;
// the message is a constant, borrowed.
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
  PagedList<Line> lines;
  DiagnosticList diagnostics;
  // Every line's tokens, one line after the other: one list for all of them
  // spares an allocation per line.
  PagedList<Token> tokens;
  // The texts of string literals whose escapes make them differ from the
  // source; a deque never moves what it holds, so tokens may point into it.
  std::deque<std::string> decoded;
  // lex_range's own room for each line's token range while the token list
  // may still move; kept here so that a page lexed piece by piece asks for
  // it once, not once per piece.
  PagedList<std::pair<size_t, size_t>> token_ranges;
  // Set by a reader that asks only which lines hold a finding other than a
  // tab in the indentation (the formatter): the lexer then reports no tab
  // and at most one unexpected character a line, so that a line of a
  // million stray bytes costs no million findings.
  bool line_flags_only = false;
};

LexResult lex(std::string_view source);

// Whether the lexer reads the byte as part of a word: not a control byte, not
// the space and not one of the punctuation bytes that start other tokens.
bool is_word_byte(char c);

// Whether a line whose tokens these are opens a verbatim block: its first
// token is the word `raw` or `js`. The lines indented deeper than it are
// then kept as text.
bool opens_block(std::span<const Token> tokens);

// The same for a line's content (its text after the indentation), lexed as
// the lexer would lex it: bytes that start no token, a NUL among them, are
// skipped before the first word.
bool opens_block(std::string_view content);

// Lexes the lines of `source` that start in [from, to) onto `out`, as lex
// would: `from` starts a line numbered `number`, and `to` is the end of the
// source or the start of a line whose first byte is printable ASCII other
// than the space (no block or other state of the lexer reaches past such a
// line). Gives the number of the line at `to`. A long page is lexed piece by
// piece this way so that its lines are parsed while still in cache.
uint32_t lex_range(std::string_view source, size_t from, size_t to, uint32_t number,
                   LexResult& out);

// Where lexing stands between two ranges of one page: the number of the next
// line and the raw or js block open there, whose body may run on past the
// end of a range.
struct LexState {
  uint32_t number = 1;
  bool block_open = false;
  size_t block_width = 0;
};

// The same for a range that may end at any line start: the state is read at
// `from` and left as it stands at `to`, for the next range.
void lex_range(std::string_view source, size_t from, size_t to, LexState& state, LexResult& out);

// The start of the first line that begins `at_least` bytes or more past the
// line start `from`, or the end of the source.
size_t lex_line_end(std::string_view source, size_t from, size_t at_least);

// How many line feeds `text` holds.
size_t line_feeds(std::string_view text);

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
