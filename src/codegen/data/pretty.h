// The one layout of the JSON files the data backends write: two blanks per
// level, every member and element on its own line, members in the order
// they are written. The writer streams, so a tree of any depth is written
// from an explicit stack without building a value first.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/lib.h"
#include "codegen/backend.h"

namespace vell::data {

// A member name of a file's layout, in the form of the text it is written
// into. Every one is a literal of the program, checked as it is compiled,
// so writing it needs no escape and no scan: it is kept as it is written,
// quotes, colon and blank included (the quotes escaped in the JsonEscaped
// form), in room of a fixed size that is copied whole.
template <ContentsForm Form>
class BasicKey {
 public:
  static constexpr size_t room = 32;

  template <size_t N>
  consteval BasicKey(const char (&name)[N]) {
    constexpr std::string_view quote = Form == ContentsForm::JsonEscaped ? "\\\"" : "\"";
    static_assert(N - 1 + 2 * quote.size() + 2 <= room, "a key longer than its room");
    for (char c : quote) written_[size_++] = c;
    for (size_t i = 0; i + 1 < N; ++i) {
      const char c = name[i];
      if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) throw "a key that needs an escape";
      written_[size_++] = c;
    }
    for (char c : quote) written_[size_++] = c;
    written_[size_++] = ':';
    written_[size_++] = ' ';
  }
  // `"name": `, and past it room - size() bytes to be ignored.
  const char* written() const { return written_; }
  size_t size() const { return size_; }

 private:
  char written_[room] = {};
  size_t size_ = 0;
};

using Key = BasicKey<ContentsForm::Plain>;

// A comma, a line end and the blanks of the indents most lines have: a
// line's start is one copy of a fixed length, of which only its own bytes
// are kept. The line end is "\n" itself, or, for a text escaped as the
// contents of a JSON string, its escape.
inline constexpr size_t line_chunk = 64;
// Form 0 is the plain text, form 1 the escaped one.
inline constexpr struct LineStarts {
  char text[2][line_chunk + 2];
} line_starts = [] {
  LineStarts starts{};
  for (auto& form : starts.text) {
    for (char& c : form) c = ' ';
    form[0] = ',';
  }
  starts.text[0][1] = '\n';
  starts.text[1][1] = '\\';
  starts.text[1][2] = 'n';
  return starts;
}();

// With ContentsForm::JsonEscaped the text is written already escaped as
// the contents of a JSON string (without its quotes): the form the module's
// result carries a file in, which then needs no second pass. The form is a
// parameter of the type, so the plain writer pays nothing for the other.
template <ContentsForm Form>
class BasicPrettyJson {
 public:

  // Containers; a container closed without members is "{}" or "[]".
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next member of the open object.
  void key(const BasicKey<Form>& name) {
    element();
    std::memcpy(room(BasicKey<Form>::room), name.written(), BasicKey<Form>::room);
    size_ += name.size();
    added_ += 2 * escaped_;
    after_key_ = true;
  }

  // Scalars: a member's value after `key`, or an array element.
  void string(std::string_view text);
  void number(double value);  // null when not finite
  void boolean(bool value);
  void null();
  template <typename Text>
  void string_or_null(const std::optional<Text>& text) {
    if (text) {
      string(*text);
    } else {
      null();
    }
  }
  void string_or_null(std::nullopt_t) { null(); }
  void string_or_null(const MaybeText& text) { string_or_null(std::optional<Text>(text)); }
  // A document value: Str and Word a string, Number a number, Bool a
  // boolean, Binding its source text, Flag true.
  void value(const Value& value);
  void strings(const std::vector<std::string>& texts) { string_array(texts); }
  void strings(std::span<const Text> texts) { string_array(texts); }
  void strings(std::initializer_list<std::string_view> texts) { string_array(texts); }

  std::string_view text() const { return std::string_view(out_.get(), size_); }
  // The length of the text in its plain form, in whichever form it is
  // written: what an output budget counts.
  size_t plain_size() const { return size_ - added_; }
  // The text, then `tail` (a file's last line end, escaped as the text is),
  // made in one piece.
  std::string take(std::string_view tail = {});

 private:
  template <typename Texts>
  void string_array(const Texts& texts) {
    begin_array();
    for (std::string_view text : texts) string(text);
    end_array();
  }
  // Room for `n` more bytes at the end of the text, to be written through
  // the pointer and then counted into `size_`.
  char* room(size_t n) {
    if (capacity_ - size_ < n) grow(n);
    return out_.get() + size_;
  }
  // Kept out of line: inlined into every writer it would cost each of them
  // the registers of a call to realloc.
  [[gnu::noinline]] void grow(size_t n);
  // Inline, so a literal piece is copied without a call.
  void put(std::string_view piece) {
    std::memcpy(room(piece.size()), piece.data(), piece.size());
    size_ += piece.size();
  }
  void put_string(std::string_view text);
  // Starts an array element or a member value.
  void element() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (filled_.empty()) return;
    const bool comma = filled_.back() != 0;
    filled_.back() = 1;
    new_line(filled_.size(), comma);
  }
  void close(char bracket);
  // A line end and the indent of `depth` levels, after a comma when
  // `comma`.
  void new_line(size_t depth, bool comma) {
    const size_t size = 2 * depth + (comma ? 2 : 1) + escaped_;
    if (size > line_chunk) return deep_line(depth, comma);
    std::memcpy(room(line_chunk), line_starts.text[escaped_] + (comma ? 0 : 1), line_chunk);
    size_ += size;
    added_ += escaped_;
  }
  [[gnu::noinline]] void deep_line(size_t depth, bool comma);

  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  // The text is the first `size_` bytes; the rest is room already made,
  // so that writing a piece is a copy without a check of its own. The room
  // is grown by realloc and never cleared: a long file's room is remapped
  // rather than copied, and no byte is written twice.
  std::unique_ptr<char, Free> out_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  // Per open container: whether it has a member yet.
  std::vector<unsigned char> filled_;
  bool after_key_ = false;
  static constexpr unsigned escaped_ = Form == ContentsForm::JsonEscaped ? 1 : 0;
  // The bytes the escaped form has beyond the plain one.
  size_t added_ = 0;
};

using PrettyJson = BasicPrettyJson<ContentsForm::Plain>;
using EscapedPrettyJson = BasicPrettyJson<ContentsForm::JsonEscaped>;

extern template class BasicPrettyJson<ContentsForm::Plain>;
extern template class BasicPrettyJson<ContentsForm::JsonEscaped>;

}  // namespace vell::data
