// Binding expressions lowered to JavaScript over a backend's own variables.
#include "codegen/expr.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "syntax/unicode.h"

namespace vell {

ExprScope::ExprScope(std::vector<std::string> fields) : row_fields(std::move(fields)) {}

ExprScope ExprScope::with_collections(std::vector<std::string> names) && {
  collections = std::move(names);
  return std::move(*this);
}
ExprScope ExprScope::with_collections(std::vector<std::string> names) const& {
  return ExprScope(*this).with_collections(std::move(names));
}
ExprScope ExprScope::with_done_fields(std::vector<std::pair<std::string, std::string>> pairs) && {
  done_fields = std::move(pairs);
  return std::move(*this);
}
ExprScope ExprScope::with_done_fields(
    std::vector<std::pair<std::string, std::string>> pairs) const& {
  return ExprScope(*this).with_done_fields(std::move(pairs));
}
ExprScope ExprScope::with_renames(std::vector<std::pair<std::string, std::string>> pairs) && {
  renames = std::move(pairs);
  return std::move(*this);
}
ExprScope ExprScope::with_renames(std::vector<std::pair<std::string, std::string>> pairs) const& {
  return ExprScope(*this).with_renames(std::move(pairs));
}

namespace {

bool contains(const std::vector<std::string>& names, std::string_view name) {
  for (const std::string& n : names)
    if (n == name) return true;
  return false;
}

std::string_view binop_text(BinOp op) {
  switch (op) {
    case BinOp::Eq: return "===";
    case BinOp::Ne: return "!==";
    case BinOp::Lt: return "<";
    case BinOp::Le: return "<=";
    case BinOp::Gt: return ">";
    case BinOp::Ge: return ">=";
    case BinOp::Add: return "+";
    case BinOp::Sub: return "-";
    case BinOp::Mul: return "*";
    case BinOp::Div: return "/";
    case BinOp::And: return "&&";
    case BinOp::Or: return "||";
  }
  return "";
}

std::string lower_number(double value) {
  // JavaScript spells the non-finite values by name.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == std::trunc(value)) {
    int64_t whole;
    if (value >= 9223372036854775807.0)
      whole = std::numeric_limits<int64_t>::max();
    else if (value <= -9223372036854775808.0)
      whole = std::numeric_limits<int64_t>::min();
    else
      whole = static_cast<int64_t>(value);
    return std::to_string(whole);
  }
  // Shortest round-trip digits in fixed notation: a fraction of a double
  // below 2^53 never needs more than a few hundred characters.
  char buffer[512];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

std::string_view done_field(const ExprScope& scope, std::string_view root) {
  for (const auto& [collection, field] : scope.done_fields)
    if (collection == root) return field;
  return "done";
}

std::string lower_path(const Expr& expr, const ExprScope& scope) {
  const std::string& root = expr.text;
  std::string text;
  if (contains(scope.row_fields, root)) {
    text = scope.item.empty() ? "item" : scope.item;
    text += '.';
    text += root;
  } else {
    text = scope.state_prefix;
    text += scope.names ? scope.names->written(root) : std::string_view(root);
  }
  bool list = contains(scope.collections, root);
  const auto& segments = expr.segments;
  for (size_t i = 0; i < segments.size(); ++i) {
    const Segment& segment = segments[i];
    if (segment.kind == Segment::Kind::Aggregate) {
      switch (segment.aggregate) {
        case Aggregate::Count: text += ".length"; list = false; break;
        case Aggregate::Open:
          text += ".filter((it) => !it.";
          text += done_field(scope, root);
          text += ')';
          break;
        case Aggregate::Done:
          text += ".filter((it) => it.";
          text += done_field(scope, root);
          text += ')';
          break;
        case Aggregate::Sum: text += ".reduce((a, b) => a + Number(b), 0)"; list = false; break;
        case Aggregate::Trim: text += ".trim()"; break;
        case Aggregate::Lower: text += ".toLowerCase()"; break;
        case Aggregate::Upper: text += ".toUpperCase()"; break;
      }
      continue;
    }
    bool later_count_or_sum = false;
    for (size_t j = i + 1; j < segments.size() && !later_count_or_sum; ++j)
      later_count_or_sum = segments[j].kind == Segment::Kind::Aggregate &&
                           (segments[j].aggregate == Aggregate::Count ||
                            segments[j].aggregate == Aggregate::Sum);
    const bool next_sum = i + 1 < segments.size() &&
                          segments[i + 1].kind == Segment::Kind::Aggregate &&
                          segments[i + 1].aggregate == Aggregate::Sum;
    if (list && later_count_or_sum) {
      // Over a list of rows a field followed by sum collects the field;
      // followed (at any distance) by count it keeps the rows where it is truthy.
      text += next_sum ? ".map((it) => it." : ".filter((it) => it.";
      text += segment.member;
      text += ')';
    } else {
      text += '.';
      text += segment.member;
      list = false;
    }
  }
  return text;
}

std::string apply_renames(std::string text, const ExprScope& scope) {
  for (const auto& [from, to] : scope.renames)
    if (text == from) return to;
  return text;
}

// Hole bounds of "{...}" texts: the next "{" at or after `from` and the first
// "}" after it.
struct Hole {
  size_t open = std::string_view::npos;
  size_t close = std::string_view::npos;
};

Hole next_hole(std::string_view text, size_t from) {
  Hole hole;
  hole.open = text.find('{', from);
  if (hole.open != std::string_view::npos) hole.close = text.find('}', hole.open + 1);
  return hole;
}

}  // namespace

std::string lower_expr(const Expr& expr, const ExprScope& scope) {
  std::string text;
  switch (expr.kind) {
    case Expr::Kind::Number: text = lower_number(expr.number); break;
    case Expr::Kind::Str: text = unicode::debug_quote(expr.text); break;
    case Expr::Kind::Bool: text.append(expr.boolean ? "true" : "false"); break;
    case Expr::Kind::Not:
    case Expr::Kind::Neg:
      text.push_back(expr.kind == Expr::Kind::Not ? '!' : '-');
      text += expr.operands.empty() ? std::string("undefined") : lower_expr(expr.operand(), scope);
      break;
    case Expr::Kind::Binary:
      if (expr.operands.size() < 2) {
        text.append("undefined");
        break;
      }
      text.push_back('(');
      text += lower_expr(expr.lhs(), scope);
      text += ' ';
      text += binop_text(expr.op);
      text += ' ';
      text += lower_expr(expr.rhs(), scope);
      text += ')';
      break;
    case Expr::Kind::Path: text = lower_path(expr, scope); break;
    // Unreadable text is data, never code: every script backend would
    // otherwise run whatever a document put in a hole.
    case Expr::Kind::Invalid: text = unicode::debug_quote(expr.text); break;
  }
  return apply_renames(std::move(text), scope);
}

std::string lower_text(std::string_view text, const ExprScope& scope) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const Hole hole = next_hole(text, pos);
    if (hole.open == std::string_view::npos || hole.close == std::string_view::npos) {
      out += text.substr(pos);
      break;
    }
    out += text.substr(pos, hole.open - pos);
    out += '{';
    out += lower_expr(parse_expr(text.substr(hole.open + 1, hole.close - hole.open - 1)), scope);
    out += '}';
    pos = hole.close + 1;
  }
  return out;
}

std::string lower_attr_value(std::string_view text, const ExprScope& scope) {
  if (text.find('{') == std::string_view::npos) return unicode::debug_quote(text);
  std::string out = "{`";
  size_t pos = 0;
  while (pos < text.size()) {
    const Hole hole = next_hole(text, pos);
    if (hole.open == std::string_view::npos || hole.close == std::string_view::npos) {
      out += escape_template_text(text.substr(pos));
      break;
    }
    out += escape_template_text(text.substr(pos, hole.open - pos));
    out += "${";
    out += lower_expr(parse_expr(text.substr(hole.open + 1, hole.close - hole.open - 1)), scope);
    out += '}';
    pos = hole.close + 1;
  }
  out += "`}";
  return out;
}

std::string escape_template_text(std::string_view text) {
  // One pass gives the same result as escaping backslashes first: the
  // escapes added for backticks and braces are never doubled.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '`' || c == '{') out += '\\';
    out += c;
  }
  return out;
}

std::vector<std::string> style_pairs(std::string_view object_text, const ExprScope& scope) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= object_text.size()) {
    size_t comma = object_text.find(',', pos);
    if (comma == std::string_view::npos) comma = object_text.size();
    const std::string_view piece = object_text.substr(pos, comma - pos);
    pos = comma + 1;
    const size_t colon = piece.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = unicode::trim(piece.substr(0, colon));
    const std::string_view value = unicode::trim(piece.substr(colon + 1));
    std::string pair(key);
    pair += ": ";
    pair += lower_expr(parse_expr(value), scope);
    out.push_back(std::move(pair));
  }
  return out;
}

}  // namespace vell
