// Binding expressions lowered to JavaScript over a backend's own variables.
#include "codegen/expr.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "ast/lib.h"
#include "syntax/unicode.h"

namespace vell {

// Turns parsed expressions, and texts with holes in them, into JavaScript source, with an
// ExprScope deciding what each name reads. The with_ methods build that scope: called on a
// temporary they change it and move it on, called on a named scope they work on a copy. Lowering
// goes through append_lower_expr, which calls itself for operands, hands paths to append_path and
// appends to one shared string. The text, attribute, style and object writers cut their input into
// pieces and send the expression parts through the same function. The last functions answer
// questions about an expression's root names or a URL without writing any code.
NameLookup::NameLookup(const std::vector<std::string>& names) {
  if (names.size() > kScanned) {
    set_ = std::make_shared<const std::unordered_set<std::string, TextHash, std::equal_to<>>>(names.begin(), names.end());
  }
}

// `names` must be the list this lookup was built from: a short list has no set and is scanned
// here, while a long one is answered from the set alone.
bool NameLookup::holds(const std::vector<std::string>& names, std::string_view name) const {
  if (set_) return set_->contains(name);
  for (const std::string& n : names)
    if (n == name) return true;
  return false;
}

// The lookup is built from `row_fields`, not from `fields`, which has been moved from by then, so
// `row_fields` has to be initialised first.
ExprScope::ExprScope(std::vector<std::string> fields)
    : row_fields(std::move(fields)), row_field_set(row_fields) {}

ExprScope ExprScope::with_collections(std::vector<std::string> names) && {
  collections = std::make_shared<const std::vector<std::string>>(std::move(names));
  // Built from the stored list, after `names` was moved into it. The list and its lookup must be
  // replaced together, or short and long lists would answer from different names.
  collection_set = NameLookup(*collections);
  return std::move(*this);
}
// Shares the other scope's list and lookup instead of copying the names or building the set again.
ExprScope ExprScope::with_collections_of(const ExprScope& other) && {
  collections = other.collections;
  collection_set = other.collection_set;
  return std::move(*this);
}
ExprScope ExprScope::with_collections(std::vector<std::string> names) const& {
  return ExprScope(*this).with_collections(std::move(names));
}
ExprScope ExprScope::with_done_fields(DoneFieldPairs pairs) && {
  return std::move(*this).with_done_fields(std::make_shared<const DoneFields>(std::move(pairs)));
}
ExprScope ExprScope::with_done_fields(DoneFieldPairs pairs) const& {
  return ExprScope(*this).with_done_fields(std::move(pairs));
}
ExprScope ExprScope::with_done_fields(std::shared_ptr<const DoneFields> fields) && {
  done_fields = std::move(fields);
  return std::move(*this);
}
// The row field that tells whether a row of this collection is done; a scope without pairs, or a
// collection without an entry, gets "done".
std::string_view done_field(const ExprScope& scope, std::string_view collection) {
  if (scope.done_fields) {
    if (const std::optional<std::string_view> field = scope.done_fields->find(collection)) return *field;
  }
  return "done";
}

ExprScope ExprScope::with_renames(TextPairs pairs) && {
  // An empty list is stored as null, which also clears earlier renames and lets append_lower_expr
  // skip the lookup for every expression.
  renames = pairs.empty() ? nullptr : std::make_shared<const FirstPairs>(std::move(pairs));
  return std::move(*this);
}
ExprScope ExprScope::with_renames(TextPairs pairs) const& {
  return ExprScope(*this).with_renames(std::move(pairs));
}

std::string lower_number(double value) {
  // JavaScript spells the non-finite values by name.
  if (std::isnan(value)) return "NaN";
  // Has to come before the whole-number test, since an infinity equals its own truncation and
  // would be written as an integer.
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // A whole value is written without a fraction: 3.0 gives "3", while 2.5 goes on to
  // shortest_decimal.
  if (value == std::trunc(value)) return std::to_string(saturating_int64(value));
  return shortest_decimal(value);
}

namespace {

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

// `head` ends inside an open call, at "it" or "!it"; the field and the closing parenthesis
// complete it, as in ".filter((it) => !it" + ".done" + ")".
void append_row_filter(std::string& out, std::string_view head, std::string_view field) {
  out += head;
  append_member(out, field);
  out += ')';
}

void append_path(std::string& out, const Expr& expr, const ExprScope& scope) {
  const std::string_view root = expr.text;
  // Row fields are tried first, so inside a row a field hides a state name spelled the same.
  if (scope.row_field_set.holds(scope.row_fields, root)) {
    out += scope.item.empty() ? "item" : scope.item;
    append_member(out, root);
  } else {
    out += scope.state_prefix;
    out += scope.names != nullptr ? scope.names->written(root) : root;
  }
  // True while the text written so far stands for a list of rows. Open and done leave it alone
  // because a filtered list is still a list; count, sum and a plain member access end it.
  bool list = scope.collections && scope.collection_set.holds(*scope.collections, root);
  const auto& segments = expr.segments;
  // Found once, not looked for from every member on: a long path of members
  // would otherwise cost its length squared.
  size_t last_count_or_sum = 0;
  for (size_t j = segments.size(); j > 0; --j) {
    if (segments[j - 1].kind == Segment::Kind::Aggregate &&
        (segments[j - 1].aggregate == Aggregate::Count || segments[j - 1].aggregate == Aggregate::Sum)) {
      // One more than the index, so that 0 can mean that the path has no count or sum.
      last_count_or_sum = j;
      break;
    }
  }
  for (size_t i = 0; i < segments.size(); ++i) {
    const Segment& segment = segments[i];
    if (segment.kind == Segment::Kind::Aggregate) {
      switch (segment.aggregate) {
        case Aggregate::Count: out += ".length"; list = false; break;
        case Aggregate::Open: append_row_filter(out, ".filter((it) => !it", done_field(scope, root)); break;
        case Aggregate::Done: append_row_filter(out, ".filter((it) => it", done_field(scope, root)); break;
        case Aggregate::Sum: out += ".reduce((a, b) => a + Number(b), 0)"; list = false; break;
        case Aggregate::Trim: out += ".trim()"; break;
        case Aggregate::Lower: out += ".toLowerCase()"; break;
        case Aggregate::Upper: out += ".toUpperCase()"; break;
      }
      continue;
    }
    // True when a count or sum stands anywhere after this segment. For price followed by sum,
    // last_count_or_sum is 2, so at i = 0 the test 1 < 2 holds and the field is collected with map
    // before the reduce.
    const bool later_count_or_sum = i + 1 < last_count_or_sum;
    const bool next_sum = i + 1 < segments.size() &&
                          segments[i + 1].kind == Segment::Kind::Aggregate &&
                          segments[i + 1].aggregate == Aggregate::Sum;
    if (list && later_count_or_sum) {
      // Over a list of rows a field followed by sum collects the field;
      // followed (at any distance) by count it keeps the rows where it is truthy.
      append_row_filter(out, next_sum ? ".map((it) => it" : ".filter((it) => it", segment.member);
    } else {
      append_member(out, segment.member);
      list = false;
    }
  }
}

// Renames compare the whole lowered text of an expression, operands included.
void apply_renames(std::string& out, size_t start, const ExprScope& scope) {
  // Only the text from `start` on is compared and replaced; what `out` held before stays. Operands
  // were renamed earlier, so an outer key must be spelled with their new names: with a to b and
  // "(b + 1)" to c, a + 1 first becomes "(b + 1)" and then "c". The caller checks that `renames`
  // is set.
  if (const std::optional<std::string_view> to = scope.renames->find(std::string_view(out).substr(start)))
    out.replace(start, std::string::npos, *to);
}

// Text outside the holes goes through `literal`, which must escape it for the target; each hole is
// parsed, lowered and put between `open` and `close`.
template <typename Piece>
void lower_pieces(std::string_view text, const ExprScope& scope, Piece literal,
                  std::string& out, std::string_view open, std::string_view close) {
  split_holes(
      text, [&](std::string_view piece) { literal(out, piece); },
      [&](std::string_view hole) {
        out += open;
        append_lower_expr(out, parse_expr(hole), scope);
        out += close;
      });
}

}  // namespace

void append_lower_expr(std::string& out, const Expr& expr, const ExprScope& scope) {
  // Kept as an offset because `out` may reallocate while operands are appended.
  const size_t start = out.size();
  switch (expr.kind) {
    case Expr::Kind::Number: out += lower_number(expr.number); break;
    case Expr::Kind::Str: append_js_quote(out, expr.text); break;
    case Expr::Kind::Bool: out += expr.boolean ? "true" : "false"; break;
    case Expr::Kind::Not:
    case Expr::Kind::Neg:
      out += expr.kind == Expr::Kind::Not ? '!' : '-';
      // A missing operand is written as "undefined", so the operator still has something to apply
      // to and the output stays an expression.
      if (expr.operands.empty())
        out += "undefined";
      else
        append_lower_expr(out, expr.operand(), scope);
      break;
    case Expr::Kind::Binary:
      if (expr.operands.size() < 2) {
        out += "undefined";
        break;
      }
      // The parentheses are written every time, so the grouping of the tree holds whatever
      // JavaScript's precedence is: a sum times c gives "((a + b) * c)", and a "!" in front covers
      // the whole operation.
      out += '(';
      append_lower_expr(out, expr.lhs(), scope);
      out += ' ';
      out += binop_text(expr.op);
      out += ' ';
      append_lower_expr(out, expr.rhs(), scope);
      out += ')';
      break;
    case Expr::Kind::Path: append_path(out, expr, scope); break;
    // Unreadable text is data, never code: every script backend would
    // otherwise run whatever a document put in a hole.
    case Expr::Kind::Invalid: append_js_quote(out, expr.text); break;
  }
  // Runs for every node of the tree, after its operands, so a rename can match a part as well as
  // the whole expression.
  if (scope.renames) apply_renames(out, start, scope);
}

std::string lower_expr(const Expr& expr, const ExprScope& scope) {
  std::string out;
  append_lower_expr(out, expr, scope);
  return out;
}

// Holes come out as "{…}", so `literal` has to be the text writer of a target where braces hold
// code, one that escapes braces in plain text.
std::string lower_text(std::string_view text, const ExprScope& scope, TextWriter literal) {
  std::string out;
  out.reserve(text.size());
  lower_pieces(text, scope, literal, out, "{", "}");
  return out;
}

// Writes only what stands between the backquotes; the caller adds those, as lower_attr_value does.
// append_template_text escapes any "${" in the plain text, so only holes become code.
void append_lower_template(std::string& out, std::string_view text, const ExprScope& scope) {
  lower_pieces(text, scope, append_template_text, out, "${", "}");
}

std::string lower_attr_value(std::string_view text, const ExprScope& scope) {
  std::string out = "{";
  // Without a "{" there can be no hole, and a string literal is enough: "plain" gives {"plain"},
  // while "Hi {name}" gives {`Hi ${name}`}, if name lowers to itself.
  if (text.find('{') == std::string_view::npos) {
    append_js_quote(out, text);
  } else {
    out += '`';
    append_lower_template(out, text, scope);
    out += '`';
  }
  out += '}';
  return out;
}

std::vector<std::string> style_pairs(std::string_view object_text, const ExprScope& scope) {
  std::vector<std::string> out;
  size_t pos = 0;
  // The last piece sets pos to size + 1, which ends the loop. Equality is let through for the
  // empty piece of an empty text or after a final comma; it has no colon and is skipped.
  while (pos <= object_text.size()) {
    size_t comma = object_text.find(',', pos);
    if (comma == std::string_view::npos) comma = object_text.size();
    const std::string_view piece = object_text.substr(pos, comma - pos);
    pos = comma + 1;
    // Only the first colon divides key from value, so later ones stay in the value.
    const size_t colon = piece.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = unicode::trim(piece.substr(0, colon));
    const std::string_view value = unicode::trim(piece.substr(colon + 1));
    std::string pair;
    append_property_key(pair, key);
    pair += ": ";
    append_lower_expr(pair, parse_expr(value), scope);
    out.push_back(std::move(pair));
  }
  return out;
}

// Splits at `separator` where it stands outside a quoted string ("…" or '…',
// a backslash escaping the next character), as the expression reader quotes.
std::vector<std::string_view> split_outside_quotes(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      // Steps over the escaped character, so \" does not close the string. A backslash at the very
      // end just ends the loop.
      if (c == '\\')
        ++i;
      else if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == separator) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // Added even when empty, so the result has at least one piece and callers may read the first
  // without a check. A quote that is never closed keeps all that follows in this piece.
  pieces.push_back(text.substr(start));
  return pieces;
}

// Commas and colons inside quoted strings do not split: title: "a, b", n: 1 gives two fields.
// Pieces without a colon outside quotes are dropped.
std::vector<std::string> lower_object_fields(std::string_view arguments, const ExprScope& scope) {
  std::vector<std::string> fields;
  for (std::string_view piece : split_outside_quotes(arguments, ',')) {
    const std::vector<std::string_view> parts = split_outside_quotes(piece, ':');
    if (parts.size() < 2) continue;
    const std::string_view key = unicode::trim(parts[0]);
    // Cut from the whole piece, not taken from parts[1], so that a value with further colons is
    // kept complete.
    const std::string_view value = unicode::trim(piece.substr(parts[0].size() + 1));
    std::string field;
    append_property_key(field, key);
    field += ": ";
    field += lower_expr(parse_expr(value), scope);
    fields.push_back(std::move(field));
  }
  return fields;
}

// Roots come in reading order with repeats kept. They are views into the tree, so `expr` must
// outlive them.
void collect_roots(const Expr& expr, std::vector<std::string_view>& roots) {
  // Expression trees are bounded in depth by the reader.
  if (expr.kind == Expr::Kind::Path) roots.push_back(expr.text);
  for (const Expr& operand : expr.operands) collect_roots(operand, roots);
}

bool reads_only(const Expr& expr, const FirstByName<std::string>& known) {
  // Unreadable text has no path to collect and would otherwise pass as reading nothing unknown. A
  // plain constant does pass, since it has no roots.
  if (expr.kind == Expr::Kind::Invalid) return false;
  std::vector<std::string_view> roots;
  collect_roots(expr, roots);
  for (std::string_view root : roots) {
    if (!known.find(root)) return false;
  }
  return true;
}

std::string_view invalidation_prefix(std::string_view url) {
  std::string_view prefix = url.substr(0, url.find('{'));
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  return prefix;
}

}  // namespace vell
