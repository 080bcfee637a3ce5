// The binding expression language: `{tasks.open.count > 0}` and friends.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "syntax/lib.h"
#include "syntax/list.h"

namespace vell {

enum class Aggregate : uint8_t { Count = 0, Open, Done, Sum, Trim, Lower, Upper };

enum class BinOp : uint8_t { Eq = 0, Ne, Lt, Le, Gt, Ge, Add, Sub, Mul, Div, And, Or };

// A page may hold a binding for every few bytes of its source, so the
// records of an expression are kept small: their texts are views of the
// text parsed, their lists one pointer each.
struct Segment {
  std::string_view member;  // Member: the field name (may be empty)
  enum class Kind : uint8_t { Member, Aggregate };
  Kind kind = Kind::Member;
  vell::Aggregate aggregate = vell::Aggregate::Count;  // Aggregate
  bool operator==(const Segment&) const = default;
};

struct Expr {
  enum class Kind : uint8_t { Path, Number, Str, Bool, Not, Neg, Binary, Invalid };
  std::string_view text;   // Path: root; Str: raw text; Invalid: trimmed whole text
  List<Segment> segments;  // Path
  List<Expr> operands;     // Not/Neg: one; Binary: lhs, rhs
  double number = 0;       // Number
  Kind kind = Kind::Invalid;
  bool boolean = false;    // Bool
  BinOp op = BinOp::Eq;    // Binary
  bool operator==(const Expr&) const = default;

  const Expr& operand() const { return operands[0]; }
  const Expr& lhs() const { return operands[0]; }
  const Expr& rhs() const { return operands[1]; }
};

// The deepest expression tree parse_expr builds; a parenthesised group counts
// as a level too. Bounding the depth bounds every recursive walk of a tree
// (copy, compare, destroy, lowering).
inline constexpr size_t expr_max_depth = 256;
// The most parentheses and prefix operators that may enclose a part of an
// expression. The parser recurses per level of these, and once more for each
// precedence level a right operand climbs inside them; every such recursion
// also counts against expr_max_depth, and that count is what bounds its stack
// when each group climbs all the levels before the next opens.
inline constexpr size_t expr_max_nesting = 64;

// Never fails; unreadable text is Invalid. So is, as a whole, a text whose tree
// would be deeper than expr_max_depth or nest deeper than expr_max_nesting, or
// hold so many unreadable parts that the copies of the whole text lowering
// writes for them would pass a few MiB (which keeps that output linear).
// Every text of the result is a view of `text`: an Expr must not outlive the
// text it was parsed from.
Expr parse_expr(std::string_view text);
std::optional<Aggregate> aggregate_from_name(std::string_view word);
std::optional<std::string_view> root_name(const Expr& expr);
std::vector<std::string_view> bindings(std::string_view text);

// What a "{" with no "}" after it does to the rest of a text.
enum class Unclosed : uint8_t {
  Literal,  // the "{" and all after it are one more literal piece
  Stop,     // the rest is dropped
};

// The one splitter of texts with "{…}" holes: left to right, `literal` gets
// each non-empty run between holes and `hole` the text between a "{" and the
// first "}" after it (untrimmed; holes do not nest; a "}" with no "{" before
// it is literal).
template <typename Literal, typename Hole>
void split_holes(std::string_view text, Literal literal, Hole hole,
                 Unclosed unclosed = Unclosed::Literal) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find('{', pos);
    const size_t close = open == std::string_view::npos ? open : text.find('}', open + 1);
    if (close == std::string_view::npos) {
      const size_t end = open == std::string_view::npos || unclosed == Unclosed::Literal ? text.size() : open;
      if (end > pos) literal(text.substr(pos, end - pos));
      return;
    }
    if (open > pos) literal(text.substr(pos, open - pos));
    hole(text.substr(open + 1, close - open - 1));
    pos = close + 1;
  }
}

// Calls `visit` with each slice bindings would list, in order, without
// building the list: the passes ask this of every text on the page.
template <typename Visit>
void for_each_binding(std::string_view text, Visit visit) {
  split_holes(text, [](std::string_view) {}, visit, Unclosed::Stop);
}
void check_expr(const Expr& expr, const Span& span, DiagnosticList& diagnostics);
std::string_view line_tail(const Line& line, size_t index);

}  // namespace vell
