#include "codegen/react/markup.h"

#include "codegen/escape.h"

namespace vell::react {

std::string class_attr(std::string_view classes) {
  // Theme classes and checked layout suffixes never need more than plain
  // quotes; anything else goes through the attribute writer.
  for (unsigned char c : classes) {
    if (c == '"' || c == '\\' || c == '&' || c == '{' || c == '}' || c == '<' || c < 0x20 || c >= 0x7f)
      return jsx_attr("className", classes);
  }
  std::string out = "className=\"";
  out += classes;
  out += '"';
  return out;
}

std::string jsx_lower_text(std::string_view text, const ExprScope& scope) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find('{', pos);
    const size_t close = open == std::string_view::npos ? open : text.find('}', open + 1);
    if (close == std::string_view::npos) {
      append_jsx_text(out, text.substr(pos));
      break;
    }
    append_jsx_text(out, text.substr(pos, open - pos));
    out += '{';
    out += lower_expr(parse_expr(text.substr(open + 1, close - open - 1)), scope);
    out += '}';
    pos = close + 1;
  }
  return out;
}

std::string jsx_value_attr(std::string_view name, const Value& value, const ExprScope& scope) {
  std::string out(name);
  switch (value.kind) {
    case Value::Kind::Str:
      if (value.text.find('{') == std::string::npos) return jsx_attr(name, value.text);
      out += '=';
      out += lower_attr_value(value.text, scope);
      return out;
    case Value::Kind::Word: return jsx_attr(name, value.text);
    case Value::Kind::Number:
    case Value::Kind::Bool:
      out += "={";
      out += value_text(value);
      out += '}';
      return out;
    case Value::Kind::Binding:
      out += "={";
      out += lower_expr(value.expr, scope);
      out += '}';
      return out;
    case Value::Kind::Flag: return out;
  }
  return out;
}

}  // namespace vell::react
