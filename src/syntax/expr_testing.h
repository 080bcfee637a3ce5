// Builders of expression trees for the tests that compare parsed or lowered
// expressions with the tree they should be. As a parsed tree's, their texts
// are views: each must outlive the tree built of it.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "syntax/expr.h"

namespace vell::expr_builders {

inline Segment mem(std::string_view name) { return Segment{name, Segment::Kind::Member, {}}; }
inline Segment agg(Aggregate a) { return Segment{{}, Segment::Kind::Aggregate, a}; }

inline Expr path(std::string_view root, std::vector<Segment> segments = {}) {
  Expr e;
  e.kind = Expr::Kind::Path;
  e.text = root;
  e.segments = List<Segment>(std::move(segments));
  return e;
}
inline Expr num(double v) {
  Expr e;
  e.kind = Expr::Kind::Number;
  e.number = v;
  return e;
}
inline Expr str(std::string_view s) {
  Expr e;
  e.kind = Expr::Kind::Str;
  e.text = s;
  return e;
}
inline Expr boolean(bool b) {
  Expr e;
  e.kind = Expr::Kind::Bool;
  e.boolean = b;
  return e;
}
inline Expr unary(Expr::Kind kind, Expr operand) {
  Expr e;
  e.kind = kind;
  std::vector<Expr> items;
  items.push_back(std::move(operand));
  e.operands = List<Expr>(std::move(items));
  return e;
}
inline Expr not_(Expr operand) { return unary(Expr::Kind::Not, std::move(operand)); }
inline Expr neg(Expr operand) { return unary(Expr::Kind::Neg, std::move(operand)); }
inline Expr bin(BinOp op, Expr l, Expr r) {
  Expr e;
  e.kind = Expr::Kind::Binary;
  e.op = op;
  std::vector<Expr> items;
  items.push_back(std::move(l));
  items.push_back(std::move(r));
  e.operands = List<Expr>(std::move(items));
  return e;
}
inline Expr invalid(std::string_view text) {
  Expr e;
  e.kind = Expr::Kind::Invalid;
  e.text = text;
  return e;
}

}  // namespace vell::expr_builders
