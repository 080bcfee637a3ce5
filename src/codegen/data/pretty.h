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

namespace vell::data {

// A member name of a file's layout. Every one is a literal of the program,
// checked as it is compiled, so writing it needs no escape and no scan: it
// is kept as it is written, quotes, colon and blank included, in room of a
// fixed size that is copied whole.
class Key {
 public:
  static constexpr size_t room = 32;

  template <size_t N>
  consteval Key(const char (&name)[N]) : size_(N + 3) {
    static_assert(N + 3 <= room, "a key longer than its room");
    written_[0] = '"';
    for (size_t i = 0; i + 1 < N; ++i) {
      const char c = name[i];
      if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) throw "a key that needs an escape";
      written_[i + 1] = c;
    }
    written_[N] = '"';
    written_[N + 1] = ':';
    written_[N + 2] = ' ';
  }
  // `"name": `, and past it room() - size() bytes to be ignored.
  const char* written() const { return written_; }
  size_t size() const { return size_; }

 private:
  char written_[room] = {};
  size_t size_;
};

// A comma, a line end and the blanks of the indents most lines have: a
// line's start is one copy of a fixed length, of which only its own bytes
// are kept.
inline constexpr size_t line_chunk = 64;
inline constexpr struct LineStarts {
  char text[line_chunk + 1];
} line_starts = [] {
  LineStarts starts{};
  for (char& c : starts.text) c = ' ';
  starts.text[0] = ',';
  starts.text[1] = '\n';
  return starts;
}();

class PrettyJson {
 public:
  // Containers; a container closed without members is "{}" or "[]".
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next member of the open object.
  void key(const Key& name) {
    element();
    std::memcpy(room(Key::room), name.written(), Key::room);
    size_ += name.size();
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
  // The text, then `tail` (a file's last line end), made in one piece.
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
  void grow(size_t n);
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
    const size_t size = 2 * depth + (comma ? 2 : 1);
    if (size > line_chunk) return deep_line(depth, comma);
    std::memcpy(room(line_chunk), line_starts.text + (comma ? 0 : 1), line_chunk);
    size_ += size;
  }
  void deep_line(size_t depth, bool comma);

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
};

}  // namespace vell::data
