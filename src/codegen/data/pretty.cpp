#include "codegen/data/pretty.h"

#include <algorithm>
#include <cstring>

#include "codegen/json_text.h"

namespace vell::data {

namespace {

// A text up to this long is given room for its worst escape (six bytes a
// byte) and written in one pass; a longer one is measured first.
constexpr size_t measured_from = 4096;

}  // namespace

void PrettyJson::grow(size_t n) {
  out_.resize(std::max({out_.size() * 2, size_ + n, size_t{256}}));
}

void PrettyJson::put_string(std::string_view text) {
  const size_t most = text.size() < measured_from ? 6 * text.size() + 2 : json::escaped_size(text);
  char* at = room(most);
  size_ += static_cast<size_t>(json::write_string_at(at, text) - at);
}

void PrettyJson::new_line(size_t depth) {
  const size_t size = 1 + 2 * depth;
  if (line_start_.size() < size) line_start_.resize(size, ' ');
  put(std::string_view(line_start_).substr(0, size));
}

void PrettyJson::element() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (filled_.empty()) return;
  if (filled_.back()) put(",");
  filled_.back() = true;
  new_line(filled_.size());
}

void PrettyJson::key(std::string_view name) {
  element();
  put_string(name);
  put(": ");
  after_key_ = true;
}

void PrettyJson::begin_object() {
  element();
  put("{");
  filled_.push_back(false);
}

void PrettyJson::begin_array() {
  element();
  put("[");
  filled_.push_back(false);
}

void PrettyJson::close(char bracket) {
  const bool filled = filled_.back();
  filled_.pop_back();
  if (filled) new_line(filled_.size());
  put(std::string_view(&bracket, 1));
}

void PrettyJson::end_object() { close('}'); }
void PrettyJson::end_array() { close(']'); }

void PrettyJson::string(std::string_view text) {
  element();
  put_string(text);
}

void PrettyJson::number(double value) {
  element();
  std::string number;
  json::write_double(number, value);
  put(number);
}

void PrettyJson::boolean(bool value) {
  element();
  put(value ? "true" : "false");
}

void PrettyJson::null() {
  element();
  put("null");
}

void PrettyJson::string_or_null(std::optional<std::string_view> text) {
  if (text) {
    string(*text);
  } else {
    null();
  }
}

void PrettyJson::value(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Str:
    case Value::Kind::Word:
    case Value::Kind::Binding: string(value.text); break;
    case Value::Kind::Number: number(value.number); break;
    case Value::Kind::Bool: boolean(value.boolean); break;
    case Value::Kind::Flag: boolean(true); break;
  }
}

}  // namespace vell::data
