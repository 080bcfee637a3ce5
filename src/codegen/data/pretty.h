// The one layout of the JSON files the data backends write: two blanks per
// level, every member and element on its own line, members in the order
// they are written. The writer streams, so a tree of any depth is written
// from an explicit stack without building a value first.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/lib.h"

namespace vell::data {

class PrettyJson {
 public:
  // Containers; a container closed without members is "{}" or "[]".
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next member of the open object.
  void key(std::string_view name);

  // Scalars: a member's value after `key`, or an array element.
  void string(std::string_view text);
  void number(double value);  // null when not finite
  void boolean(bool value);
  void null();
  void string_or_null(std::optional<std::string_view> text);
  // A document value: Str and Word a string, Number a number, Bool a
  // boolean, Binding its source text, Flag true.
  void value(const Value& value);
  void strings(const std::vector<std::string>& texts) { string_array(texts); }
  void strings(const std::vector<Text>& texts) { string_array(texts); }
  void strings(std::initializer_list<std::string_view> texts) { string_array(texts); }

  std::string_view text() const { return std::string_view(out_.data(), size_); }
  std::string take() {
    out_.resize(size_);
    size_ = 0;
    return std::move(out_);
  }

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
    if (out_.size() - size_ < n) grow(n);
    return out_.data() + size_;
  }
  void grow(size_t n);
  // Inline, so a literal piece is copied without a call.
  void put(std::string_view piece) {
    std::memcpy(room(piece.size()), piece.data(), piece.size());
    size_ += piece.size();
  }
  void put_string(std::string_view text);
  // Starts an array element or a member value.
  void element();
  void close(char bracket);
  // A line end and the indent of `depth` levels.
  void new_line(size_t depth);

  // The text is the first `size_` bytes; the rest is room already made,
  // so that writing a piece is a copy without a check of its own.
  std::string out_;
  size_t size_ = 0;
  // "\n" and the blanks of the deepest indent so far, so that a line's
  // start is one copy.
  std::string line_start_ = "\n";
  // Per open container: whether it has a member yet.
  std::vector<bool> filled_;
  bool after_key_ = false;
};

}  // namespace vell::data
