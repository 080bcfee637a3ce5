#include "codegen/react/markup.h"

#include <array>

#include "codegen/escape.h"
#include "syntax/concat.h"

namespace vell::react {

namespace {

// The bytes a class text holds between plain quotes.
constexpr auto plain_class_byte = [] {
  std::array<bool, 256> plain{};
  for (unsigned c = 0x20; c < 0x7f; ++c) plain[c] = true;
  for (char c : {'"', '\\', '&', '{', '}', '<'}) plain[static_cast<unsigned char>(c)] = false;
  return plain;
}();

}  // namespace

std::string class_attr(std::string_view classes) {
  // Theme classes and checked layout suffixes never need more than plain
  // quotes; anything else goes through the attribute writer.
  for (unsigned char c : classes) {
    if (!plain_class_byte[c]) return jsx_attr("className", classes);
  }
  return concat({"className=\"", classes, "\""});
}

std::string class_attr_or_none(std::string_view classes) {
  return classes.empty() ? std::string() : class_attr(classes);
}

std::string_view tag_class_attr(ReactContext& context, std::string_view tag, const Node& node) {
  const std::string_view attr = context.class_attrs.tag_classes(tag, node);
  // The cache keeps no attribute for an empty class text; this form writes one.
  return attr.empty() ? std::string_view("className=\"\"") : attr;
}

void append_text_attr(std::string& out, std::string_view name, std::string_view value) {
  for (unsigned char c : value) {
    // A JSX string attribute has no escapes and decodes entities: plain
    // quotes hold a value exactly only when it has no quote, no "&" and
    // nothing a reader could take for markup or code.
    const bool plain = c >= 0x20 && c < 0x7f && c != '"' && c != '\'' && c != '&' && c != '\\' &&
                       c != '{' && c != '}' && c != '<' && c != '>' && c != '`';
    if (!plain) return append_jsx_attr(out, name, value);
  }
  append_concat(out, {name, "=\"", value, "\""});
}

std::string text_attr(std::string_view name, std::string_view value) {
  std::string out;
  append_text_attr(out, name, value);
  return out;
}

std::string jsx_lower_text(std::string_view text, const ExprScope& scope) {
  return lower_text(text, scope, append_jsx_text);
}

std::string literal_jsx_text(ReactContext& context, const Node& node, std::string_view text,
                             const ExprScope& scope) {
  std::string_view unknown;
  std::optional<std::string> lowered = lower_known_text(
      text, scope, append_jsx_text,
      [&](std::string_view root) {
        return scope.row_field_set.holds(scope.row_fields, root) ||
               context.symbols.declared(root).has_value();
      },
      unknown);
  if (lowered) return std::move(*lowered);
  gap(context, node,
      concat({"does not yet lower the hole `{", unknown,
              "}`: it names nothing the document declares, so the text is written as it stands"}));
  return jsx_text(text);
}

const std::string& kept_jsx_text(ReactContext& context, std::string_view text, const ExprScope& scope) {
  if (const std::string* kept = context.texts.find(text, scope)) return *kept;
  return context.texts.keep(text, scope, {}, jsx_lower_text(text, scope));
}

const std::string& kept_literal_jsx_text(ReactContext& context, const Node& node, std::string_view text,
                                         const ExprScope& scope) {
  // Kept apart from kept_jsx_text's: this one also checks the names.
  constexpr std::string_view literal = "literal";
  if (const std::string* kept = context.texts.find(text, scope, literal)) return *kept;
  const size_t notes = context.notes.size();
  std::string lowered = literal_jsx_text(context, node, text, scope);
  if (context.notes.size() != notes) return context.texts.pass(std::move(lowered));
  return context.texts.keep(text, scope, literal, std::move(lowered));
}

const std::string& kept_binding_jsx_text(ReactContext& context, std::string_view binding,
                                         const ExprScope& scope) {
  constexpr std::string_view braced = "{}";
  if (const std::string* kept = context.texts.find(binding, scope, braced)) return *kept;
  return context.texts.keep(binding, scope, braced, jsx_lower_text(concat({"{", binding, "}"}), scope));
}

std::string jsx_value_attr(std::string_view name, const Value& value, const ExprScope& scope) {
  std::string out(name);
  switch (value.kind) {
    case Value::Kind::Str:
      out += '=';
      out += lower_attr_value(value.text, scope);
      return out;
    case Value::Kind::Word: return text_attr(name, value.text);
    case Value::Kind::Number:
    case Value::Kind::Bool:
      out += "={";
      out += value.kind == Value::Kind::Number ? lower_number(value.number) : value_text(value);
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
