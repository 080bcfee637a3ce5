#include "codegen/data/pretty.h"

#include "codegen/json_text.h"

namespace vell::data {

void PrettyJson::element() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (filled_.empty()) return;
  out_ += filled_.back() ? ",\n" : "\n";
  filled_.back() = true;
  out_.append(2 * filled_.size(), ' ');
}

void PrettyJson::key(std::string_view name) {
  element();
  json::write_string(out_, name);
  out_ += ": ";
  after_key_ = true;
}

void PrettyJson::begin_object() {
  element();
  out_ += '{';
  filled_.push_back(false);
}

void PrettyJson::begin_array() {
  element();
  out_ += '[';
  filled_.push_back(false);
}

void PrettyJson::close(char bracket) {
  const bool filled = filled_.back();
  filled_.pop_back();
  if (filled) {
    out_ += '\n';
    out_.append(2 * filled_.size(), ' ');
  }
  out_ += bracket;
}

void PrettyJson::end_object() { close('}'); }
void PrettyJson::end_array() { close(']'); }

void PrettyJson::string(std::string_view text) {
  element();
  json::write_string(out_, text);
}

void PrettyJson::number(double value) {
  element();
  json::write_double(out_, value);
}

void PrettyJson::boolean(bool value) {
  element();
  out_ += value ? "true" : "false";
}

void PrettyJson::null() {
  element();
  out_ += "null";
}

void PrettyJson::string_or_null(const std::optional<std::string>& text) {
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

void PrettyJson::strings(const std::vector<std::string>& texts) {
  begin_array();
  for (const std::string& text : texts) string(text);
  end_array();
}

}  // namespace vell::data
