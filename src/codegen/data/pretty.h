// The one layout of the JSON files the data backends write: two blanks per
// level, every member and element on its own line, members in the order
// they are written. The writer streams, so a tree of any depth is written
// from an explicit stack without building a value first.
#pragma once

#include <cstddef>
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
  void string_or_null(const std::optional<std::string>& text);
  // A document value: Str and Word a string, Number a number, Bool a
  // boolean, Binding its source text, Flag true.
  void value(const Value& value);
  void strings(const std::vector<std::string>& texts);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  // Starts an array element or a member value.
  void element();
  void close(char bracket);

  std::string out_;
  // Per open container: whether it has a member yet.
  std::vector<bool> filled_;
  bool after_key_ = false;
};

}  // namespace vell::data
