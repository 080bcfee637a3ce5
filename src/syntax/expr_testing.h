// Builders of expression trees for the tests that compare parsed or lowered
// expressions with the tree they should be.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "syntax/expr.h"

namespace vell::expr_builders {

inline Segment mem(std::string name) { return Segment{Segment::Kind::Member, std::move(name), {}}; }
inline Segment agg(Aggregate a) { return Segment{Segment::Kind::Aggregate, {}, a}; }

inline Expr path(std::string root, std::vector<Segment> segments = {}) {
  Expr e;
  e.kind = Expr::Kind::Path;
  e.text = std::move(root);
  e.segments = std::move(segments);
  return e;
}
inline Expr num(double v) {
  Expr e;
  e.kind = Expr::Kind::Number;
  e.number = v;
  return e;
}
inline Expr str(std::string s) {
  Expr e;
  e.kind = Expr::Kind::Str;
  e.text = std::move(s);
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
  e.operands.push_back(std::move(operand));
  return e;
}
inline Expr not_(Expr operand) { return unary(Expr::Kind::Not, std::move(operand)); }
inline Expr neg(Expr operand) { return unary(Expr::Kind::Neg, std::move(operand)); }
inline Expr bin(BinOp op, Expr l, Expr r) {
  Expr e;
  e.kind = Expr::Kind::Binary;
  e.op = op;
  e.operands.push_back(std::move(l));
  e.operands.push_back(std::move(r));
  return e;
}
inline Expr invalid(std::string text) {
  Expr e;
  e.kind = Expr::Kind::Invalid;
  e.text = std::move(text);
  return e;
}

}  // namespace vell::expr_builders
