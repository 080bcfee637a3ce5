/*
 * Pins down which tree each binding text becomes, and what the helpers around the parser make of
 * trees, texts and lexed lines. Expected trees come from the builders and are compared through the
 * defaulted operator==, which compares string views by their characters, so a tree over a literal
 * can equal one over another buffer. Parsed trees own no text, so a source must live at least
 * until the last read of its tree. The nesting and depth limits are probed with the largest input
 * that fits and the smallest that does not.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "syntax/expr.h"
#include "syntax/expr_testing.h"

namespace vell {
namespace {

using namespace expr_builders;

// `text` owns its characters because the tree parsed from it in the loop views them; `expected`
// views string literals, which live for the whole program.
struct Case {
  std::string text;
  Expr expected;
};

// An unreadable operand carries the whole trimmed text, not its own part: `a +` gives Add of `a`
// and Invalid "a +". Call brackets are accepted at the end of a path and leave no trace, but a
// step after them makes the text Invalid. The last row splits its literal because "\x0ba" would be
// read as the single byte 0xba.
TEST(ParseExpr, Trees) {
  const std::vector<Case> cases = {
      {"count", path("count")},
      {"tasks.open.count", path("tasks", {agg(Aggregate::Open), agg(Aggregate::Count)})},
      {"items.length", path("items", {agg(Aggregate::Count)})},
      {"a.Count", path("a", {mem("Count")})},
      {"a..b", path("a", {mem(""), mem("b")})},
      {"a.", path("a", {mem("")})},
      {"_x.sum.trim.lower.upper.done",
       path("_x", {agg(Aggregate::Sum), agg(Aggregate::Trim), agg(Aggregate::Lower),
                   agg(Aggregate::Upper), agg(Aggregate::Done)})},
      {"x.trim()", path("x", {agg(Aggregate::Trim)})},
      {"refresh()", path("refresh")},
      {"-5", neg(num(5))},
      {" 1.5 ", num(1.5)},
      {"1.", num(1)},
      {"007", num(7)},
      {"!a == b", bin(BinOp::Eq, not_(path("a")), path("b"))},
      {"a - b - c", bin(BinOp::Sub, bin(BinOp::Sub, path("a"), path("b")), path("c"))},
      {"a || b && c", bin(BinOp::Or, path("a"), bin(BinOp::And, path("b"), path("c")))},
      {"(a || b) && c", bin(BinOp::And, bin(BinOp::Or, path("a"), path("b")), path("c"))},
      {"a < b < c", bin(BinOp::Lt, bin(BinOp::Lt, path("a"), path("b")), path("c"))},
      {"a + b * c", bin(BinOp::Add, path("a"), bin(BinOp::Mul, path("b"), path("c")))},
      {"a/b>=c!=d", bin(BinOp::Ne, bin(BinOp::Ge, bin(BinOp::Div, path("a"), path("b")), path("c")),
                        path("d"))},
      {"a<=b", bin(BinOp::Le, path("a"), path("b"))},
      {"a>b", bin(BinOp::Gt, path("a"), path("b"))},
      {"-a * b", bin(BinOp::Mul, neg(path("a")), path("b"))},
      {"'done'", str("done")},
      {"\"done\"", str("done")},
      {R"("a\"b")", str(R"(a\"b)")},
      {"'it''s'", invalid("'it''s'")},
      {"\"open", str("open")},
      {"\t\nx\r\f", path("x")},
      {"true", boolean(true)},
      {"false", boolean(false)},
      {"true.x", path("true", {mem("x")})},
      {"", invalid("")},
      {"   ", invalid("")},
      {"2nd", invalid("2nd")},
      {"a b", invalid("a b")},
      {"a = b", invalid("a = b")},
      {"a & b", invalid("a & b")},
      {"1.2.3", invalid("1.2.3")},
      {"1..2", invalid("1..2")},
      {"caf\xc3\xa9", invalid("caf\xc3\xa9")},
      {"'caf\xc3\xa9'", str("caf\xc3\xa9")},
      {"(a", invalid("(a")},
      {" x.trim().lower ", invalid("x.trim().lower")},
      {"a +", bin(BinOp::Add, path("a"), invalid("a +"))},
      {"a && (b", bin(BinOp::And, path("a"), invalid("a && (b"))},
      {"+", invalid("+")},
      {")", invalid(")")},
      {"\xc2\xa0 a b \xe3\x80\x80", invalid("a b")},
      {"\x0b" "a", invalid("a")},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_expr(c.text), c.expected) << c.text;
}

// A lone path is read without the full parser; inside parentheses it goes
// through the parser, which must give the same tree, spaces, empty steps,
// aggregates and the two boolean words included.
TEST(ParseExpr, ALonePathReadsAsTheParserReadsIt) {
  for (const char* text : {"a", "a.b.count", "_x", "x1.y_2", "rows.length", "a..b", "a.", "true",
                           "false", "truthy", " \t a.b \n", "a.b\r"}) {
    // The two trees view different buffers, so equality here means equal characters, not equal
    // addresses. `truthy` is in the list to catch a reader that matches just the first letters of
    // a boolean word.
    const std::string grouped = std::string("(") + text + ")";
    EXPECT_EQ(parse_expr(text), parse_expr(grouped)) << text;
    EXPECT_NE(parse_expr(text).kind, Expr::Kind::Invalid) << text;
  }
  // Not one token: the parser reads these, and `\v` is no space of the language.
  EXPECT_EQ(parse_expr("\va").kind, Expr::Kind::Invalid);
  EXPECT_EQ(parse_expr("a b").kind, Expr::Kind::Invalid);
  EXPECT_EQ(parse_expr("1a").kind, Expr::Kind::Invalid);
  EXPECT_EQ(parse_expr("a.b()"), parse_expr("a.b"));
}

// 9007199254740993 is 2^53 + 1, halfway between two doubles, and the tie goes to the even one,
// 2^53. Digits too large for a double give infinity and a fraction too small for one gives 0; both
// stay Numbers rather than turning Invalid.
TEST(ParseExpr, NumbersAreNearestDoubles) {
  EXPECT_EQ(parse_expr("0.1").number, 0.1);
  EXPECT_EQ(parse_expr("9007199254740993").number, 9007199254740992.0);
  EXPECT_TRUE(std::isinf(parse_expr(std::string(400, '9')).number));
  EXPECT_EQ(parse_expr("0." + std::string(400, '0') + "1").kind, Expr::Kind::Number);
  EXPECT_EQ(parse_expr("0." + std::string(400, '0') + "1").number, 0.0);
}

// Measured without recursion, so a broken depth bound cannot crash the test itself.
size_t depth(const Expr& e) {
  // Counts nodes from the root at level 1, with an explicit stack of nodes still to visit.
  // Parentheses leave no node, so the result can be lower than the depth the parser counted.
  size_t best = 0;
  std::vector<std::pair<const Expr*, size_t>> stack{{&e, 1}};
  while (!stack.empty()) {
    // The pair is taken by value, so it stays valid after the pop and the pushes below.
    const auto [node, d] = stack.back();
    stack.pop_back();
    best = std::max(best, d);
    for (const Expr& child : node->operands) stack.emplace_back(&child, d + 1);
  }
  return best;
}

std::string repeat(std::string_view piece, size_t n) {
  std::string s;
  s.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) s += piece;
  return s;
}

// Joins pieces; g++ 12 misreports `"literal" + std::string` as an overlapping copy.
std::string cat(std::initializer_list<std::string_view> pieces) {
  // The result is a copy, so pieces may be temporaries such as repeat's, which live until the end
  // of the calling statement.
  std::string s;
  for (std::string_view p : pieces) s += p;
  return s;
}

TEST(ParseExpr, NestingAndDepthAreBounded) {
  // 64 prefixes or groups are the most that may enclose the leaf.
  EXPECT_EQ(depth(parse_expr(cat({repeat("!", 64), "x"}))), 65u);
  // One prefix too many makes the whole text Invalid, rather than cutting the tree off at the
  // limit.
  const std::string bangs = cat({repeat("!", 65), "x"});
  EXPECT_EQ(parse_expr(bangs), invalid(bangs));
  EXPECT_EQ(depth(parse_expr(cat({repeat("-", 64), "1"}))), 65u);
  EXPECT_EQ(parse_expr(cat({repeat("-", 65), "1"})).kind, Expr::Kind::Invalid);
  // Each `!(` adds two levels, a prefix and a group: 32 of them make 64 and fit, 33 make 66 and do
  // not.
  EXPECT_EQ(parse_expr(cat({repeat("!(", 32), "x", repeat(")", 32)})).kind, Expr::Kind::Not);
  EXPECT_EQ(parse_expr(cat({repeat("!(", 33), "x", repeat(")", 33)})).kind, Expr::Kind::Invalid);

  // A parenthesised group counts as a level, though it leaves no node.
  EXPECT_EQ(parse_expr(cat({repeat("(", 64), "x", repeat(")", 64)})), path("x"));
  // The outer spaces show that the Invalid text is trimmed; the substr below removes just those
  // two.
  const std::string parens = cat({" ", repeat("(", 65), "x", repeat(")", 65), " "});
  EXPECT_EQ(parse_expr(parens), invalid(parens.substr(1, parens.size() - 2)));
  // Groups one after another do not nest.
  EXPECT_EQ(parse_expr(cat({"(a)", repeat("+(a)", 200)})).kind, Expr::Kind::Binary);

  // A left-associative chain grows on the left, without any recursion in the
  // parser; only the tree's depth bounds it.
  EXPECT_EQ(depth(parse_expr(cat({"a", repeat("+a", 255)}))), 256u);
  // 255 additions make 255 Binary nodes above the leftmost leaf, a depth of 256; one more makes
  // 257.
  EXPECT_EQ(parse_expr(cat({"a", repeat("+a", 256)})).kind, Expr::Kind::Invalid);
  EXPECT_EQ(parse_expr(cat({"a", repeat(" || a && a", 300)})).kind, Expr::Kind::Invalid);
  // Right-nested through operands of rising precedence.
  EXPECT_EQ(parse_expr(cat({repeat("a || (", 64), "a", repeat(")", 64)})).kind, Expr::Kind::Binary);
  EXPECT_EQ(parse_expr(cat({repeat("a || (", 65), "a", repeat(")", 65)})).kind,
            Expr::Kind::Invalid);
}

TEST(ParseExpr, HugeInputsComplete) {
  const size_t mb = 1u << 20;
  for (const std::string& s :
       {cat({"a", repeat("+a", mb / 2)}), cat({repeat("!", mb), "x"}), cat({repeat("(", mb), "x", repeat(")", mb)}),
        repeat("-", mb), repeat("(", mb), repeat("a ", mb / 2), repeat("\"", mb),
        repeat("a.", mb / 2), repeat("a * (b + ", mb / 8)}) {
    const Expr e = parse_expr(s);
    EXPECT_LE(depth(e), expr_max_depth);
    // Copying, comparing and, at the end of the loop body, destroying the trees are the recursive
    // walks that the depth bound has to keep within the stack.
    const Expr copy = e;
    EXPECT_EQ(copy, e);
  }
}

TEST(ParseExpr, ManyUnreadablePartsStayLinear) {
  // Each failing primary is lowered as the whole text; a balanced tree of them
  // would otherwise make output quadratic in the text.
  std::string s = "a+=";
  while (s.size() < (512u << 10)) s = cat({"(", s, ")*(", s, ")"});
  EXPECT_EQ(parse_expr(s).kind, Expr::Kind::Invalid);
  EXPECT_EQ(parse_expr(s).text.size(), s.size());
  // Short texts keep their inner Invalid parts.
  EXPECT_EQ(parse_expr("(a+=)*(a+=)"),
            bin(BinOp::Mul, bin(BinOp::Add, path("a"), invalid("(a+=)*(a+=)")),
                bin(BinOp::Add, path("a"), invalid("(a+=)*(a+=)"))));
}

// Every text of a tree lies in the text it was parsed from, which is all
// that keeps it alive.
TEST(ParseExpr, TextsAreViewsOfTheInput) {
  const std::string source = " a.b.count + 'x' * (c +) ";
  // An empty view is refused, since it could point anywhere and still compare equal to the
  // expected text.
  const auto inside = [&](std::string_view text) {
    return !text.empty() && text.data() >= source.data() && text.data() + text.size() <= source.data() + source.size();
  };
  const Expr e = parse_expr(source);
  ASSERT_EQ(e.kind, Expr::Kind::Binary);
  EXPECT_TRUE(inside(e.lhs().text));
  EXPECT_TRUE(inside(e.lhs().segments[0].member));
  EXPECT_TRUE(inside(e.rhs().lhs().text));
  EXPECT_TRUE(inside(e.rhs().rhs().text));
  // The group `(c +)` becomes a single Invalid, without an Add node for `c`, and its text is the
  // whole trimmed source.
  EXPECT_EQ(e.rhs().rhs(), invalid("a.b.count + 'x' * (c +)"));
  // The view's substr is used because the string's own would return a temporary, and `lone` would
  // outlive it. The first 11 characters are the path with a space on either side.
  const Expr lone = parse_expr(std::string_view(source).substr(0, 11));
  EXPECT_TRUE(inside(lone.text));
}

TEST(ParseExpr, HostileBytesComplete) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  EXPECT_EQ(parse_expr(every_byte).kind, Expr::Kind::Invalid);
  // The explicit length keeps the NUL and the `b`; a plain literal would end at the NUL and parse
  // as the path `a`.
  EXPECT_EQ(parse_expr(std::string("a\0b", 3)).kind, Expr::Kind::Invalid);
  // An unclosed string that ends in a backslash: there is no character after the escape to read.
  EXPECT_EQ(parse_expr("'\\").kind, Expr::Kind::Str);
}

TEST(AggregateFromName, Words) {
  EXPECT_EQ(aggregate_from_name("count"), Aggregate::Count);
  // Two words share one aggregate, which is why `items.length` and `items.count` parse to equal
  // trees.
  EXPECT_EQ(aggregate_from_name("length"), Aggregate::Count);
  EXPECT_EQ(aggregate_from_name("open"), Aggregate::Open);
  EXPECT_EQ(aggregate_from_name("done"), Aggregate::Done);
  EXPECT_EQ(aggregate_from_name("sum"), Aggregate::Sum);
  EXPECT_EQ(aggregate_from_name("trim"), Aggregate::Trim);
  EXPECT_EQ(aggregate_from_name("lower"), Aggregate::Lower);
  EXPECT_EQ(aggregate_from_name("upper"), Aggregate::Upper);
  EXPECT_EQ(aggregate_from_name("Count"), std::nullopt);
  EXPECT_EQ(aggregate_from_name(""), std::nullopt);
}

TEST(RootName, FollowsTheLeftmostOperand) {
  EXPECT_EQ(root_name(parse_expr("tasks.open.count > 0")), "tasks");
  EXPECT_EQ(root_name(parse_expr("!-a.b")), "a");
  // The search does not turn to the right operand: the leftmost leaf is a number, so `a` is not
  // found.
  EXPECT_EQ(root_name(parse_expr("1 + a")), std::nullopt);
  EXPECT_EQ(root_name(parse_expr("'s'")), std::nullopt);
  EXPECT_EQ(root_name(parse_expr("true")), std::nullopt);
  EXPECT_EQ(root_name(parse_expr("a b")), std::nullopt);
  const Expr e = parse_expr("x.y");
  // Equal pointers show that the name is the path's own view of the source, not a copy.
  EXPECT_EQ(root_name(e)->data(), e.text.data());
}

TEST(Bindings, Holes) {
  using V = std::vector<std::string_view>;
  // The extra parentheses keep the preprocessor from splitting the braced list at its comma.
  EXPECT_EQ(bindings("Hi {name}, {count} left"), (V{"name", "count"}));
  EXPECT_EQ(bindings("{ a }"), (V{" a "}));
  EXPECT_EQ(bindings("{open"), V{});
  // The first `}` closes the hole, so the inner `{` belongs to its text and `d}` is literal.
  EXPECT_EQ(bindings("a{b{c}d}"), (V{"b{c"}));
  EXPECT_EQ(bindings("{}{x}}{"), (V{"", "x"}));
  EXPECT_EQ(bindings("no holes"), V{});
}

TEST(CheckExpr, ReportsOnlyATopLevelInvalid) {
  // Four different numbers, so a mixed-up field would show in the span comparison.
  const Span span{4, 9, 2, 3};
  DiagnosticList ds;
  check_expr(parse_expr(" a b "), span, ds);
  ASSERT_EQ(ds.size(), 1u);
  EXPECT_EQ(ds[0].code(), "VELL0023");
  EXPECT_EQ(ds[0].code_id, Code::VELL0023);
  EXPECT_EQ(ds[0].message, "`a b` is not an expression VELL can read");
  EXPECT_EQ(ds[0].help,
            "the expression language covers paths, comparisons, arithmetic and the aggregates "
            "`count`, `sum`, `open`, `done`, `trim`, `lower`, `upper`");
  EXPECT_FALSE(ds[0].suggestion);
  EXPECT_EQ(ds[0].severity, Severity::Error);
  EXPECT_EQ(ds[0].span, span);
  // The unreadable part is the right operand of a Binary, so the top node is not Invalid and
  // nothing is reported.
  check_expr(parse_expr("a +"), span, ds);
  check_expr(parse_expr("a.b"), span, ds);
  EXPECT_EQ(ds.size(), 1u);
}

TEST(LineTail, FromATokenToTheEnd) {
  const LexResult r = lex("  btn Save | Click here  ");
  const Line& line = r.lines.at(0);
  EXPECT_EQ(line_tail(line, 2), "| Click here");
  EXPECT_EQ(line_tail(line, 0), "btn Save | Click here");
  EXPECT_EQ(line_tail(line, 9), "");

  // Offsets that fall outside the text or inside a character give nothing.
  Line odd = line;
  // The line's tokens are a view, so the changed ones need a vector of their own. The writes below
  // reach `odd` through that view, and the vector must neither reallocate nor die while `odd` is
  // in use.
  std::vector<Token> odd_tokens(line.tokens.begin(), line.tokens.end());
  odd.tokens = odd_tokens;
  odd_tokens[0].span.start = line.start + 100;
  EXPECT_EQ(line_tail(odd, 0), "");
  // A start before the line's own counts as the line's beginning, while one past its end gives
  // nothing.
  odd_tokens[0].span.start = 0;
  EXPECT_EQ(line_tail(odd, 0), "btn Save | Click here");
  const LexResult u = lex("p \xc3\xa9t\xc3\xa9");
  Line inside = u.lines.at(0);
  std::vector<Token> inside_tokens(inside.tokens.begin(), inside.tokens.end());
  inside.tokens = inside_tokens;
  // Moves the start from the first to the second byte of the two-byte `é`; a tail from there would
  // not be valid UTF-8.
  inside_tokens[1].span.start += 1;
  EXPECT_EQ(line_tail(inside, 1), "");
}

}  // namespace
}  // namespace vell
