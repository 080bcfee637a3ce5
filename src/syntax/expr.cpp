#include "syntax/expr.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "syntax/unicode.h"

namespace vell {

namespace {

constexpr std::string_view invalid_expr_help =
    "the expression language covers paths, comparisons, arithmetic and the aggregates `count`, "
    "`sum`, `open`, `done`, `trim`, `lower`, `upper`";

std::string invalid_expr_message(std::string_view text) {
  std::string m = "`";
  m.append(text);
  m.append("` is not an expression VELL can read");
  return m;
}

struct ExprToken {
  enum class Kind : uint8_t { Number, Str, Ident, Op };
  Kind kind;
  std::string_view text;  // Str: between the quotes; Ident, Op: the bytes
  double number = 0;
};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
// What a name and its steps are made of, after a first letter or `_`.
bool is_ident_byte(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '.'; }

// Only these five count as space between expression tokens, unlike the Unicode
// White_Space of the rest of the language.
bool is_expr_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// A run of digits with at most one dot, as the nearest double. Without an
// exponent the only way out of range is a huge integer part (infinity) or a
// fraction too small to represent (zero).
double parse_decimal(std::string_view run) {
  // A trailing dot ("1.") adds nothing to the value.
  if (run.ends_with('.')) run.remove_suffix(1);
  double value = 0;
  const auto result =
      std::from_chars(run.data(), run.data() + run.size(), value, std::chars_format::fixed);
  if (result.ec == std::errc::result_out_of_range) {
    const std::string_view whole = run.substr(0, run.find('.'));
    return whole.find_first_not_of('0') == std::string_view::npos ? 0.0 : HUGE_VAL;
  }
  return value;
}

// Produces the tokens one at a time, so that parsing needs no token list and
// an input abandoned early (too deep) is never scanned to its end.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view s) : s_(s) {}

  // The next token, or nothing at the end of the text.
  std::optional<ExprToken> next() {
    const size_t n = s_.size();
    while (i_ < n && is_expr_space(s_[i_])) ++i_;
    if (i_ >= n) return std::nullopt;
    const size_t i = i_;
    const char c = s_[i];
    if (c == '"' || c == '\'') {
      size_t j = i + 1;
      while (j < n && s_[j] != c) j += s_[j] == '\\' ? 2 : 1;
      const size_t end = std::min(j, n);
      i_ = end < n ? end + 1 : n;
      return ExprToken{ExprToken::Kind::Str, s_.substr(i + 1, end - i - 1)};
    }
    if (is_ascii_digit(c)) {
      size_t j = i;
      size_t dots = 0;
      while (j < n && (is_ascii_digit(s_[j]) || s_[j] == '.')) dots += s_[j++] == '.';
      i_ = j;
      const std::string_view run = s_.substr(i, j - i);
      if (dots <= 1) return ExprToken{ExprToken::Kind::Number, run, parse_decimal(run)};
      return ExprToken{ExprToken::Kind::Op, run};
    }
    if (is_ascii_letter(c) || c == '_') {
      size_t j = i;
      while (j < n && is_ident_byte(s_[j])) ++j;
      i_ = j;
      return ExprToken{ExprToken::Kind::Ident, s_.substr(i, j - i)};
    }
    static constexpr std::string_view pairs[] = {"==", "!=", "<=", ">=", "&&", "||", "()"};
    size_t len = 1;
    if (i + 1 < n) {
      const std::string_view two = s_.substr(i, 2);
      for (std::string_view p : pairs) {
        if (two == p) len = 2;
      }
    }
    i_ = i + len;
    return ExprToken{ExprToken::Kind::Op, s_.substr(i, len)};
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

struct OpInfo {
  std::string_view text;
  BinOp op;
  int precedence;
};

constexpr OpInfo binary_ops[] = {
    {"==", BinOp::Eq, 3},  {"!=", BinOp::Ne, 3},  {"<", BinOp::Lt, 3},   {"<=", BinOp::Le, 3},
    {">", BinOp::Gt, 3},   {">=", BinOp::Ge, 3},  {"+", BinOp::Add, 4},  {"-", BinOp::Sub, 4},
    {"*", BinOp::Mul, 5},  {"/", BinOp::Div, 5},  {"&&", BinOp::And, 2}, {"||", BinOp::Or, 1},
};

const OpInfo* binary_op(const ExprToken& t) {
  if (t.kind != ExprToken::Kind::Op) return nullptr;
  for (const OpInfo& info : binary_ops) {
    if (info.text == t.text) return &info;
  }
  return nullptr;
}

// A name and its steps: `rows.open.count`, or `true` and `false`.
Expr path(std::string_view ident) {
  Expr e;
  if (ident == "true" || ident == "false") {
    e.kind = Expr::Kind::Bool;
    e.boolean = ident == "true";
    return e;
  }
  e.kind = Expr::Kind::Path;
  size_t dot = ident.find('.');
  e.text = ident.substr(0, dot);
  if (dot == std::string_view::npos) return e;
  e.segments = List<Segment>::with_size(static_cast<size_t>(std::count(ident.begin() + dot, ident.end(), '.')));
  for (Segment& s : e.segments) {
    const size_t from = dot + 1;
    dot = ident.find('.', from);
    const std::string_view piece =
        ident.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
    if (const auto agg = aggregate_from_name(piece)) {
      s.kind = Segment::Kind::Aggregate;
      s.aggregate = *agg;
    } else {
      s.member = piece;
    }
  }
  return e;
}

// The operands of a node, in a list of exactly their number.
template <typename... Operands>
List<Expr> operand_list(Operands... operands) {
  List<Expr> list = List<Expr>::with_size(sizeof...(operands));
  Expr* into = list.data();
  ((*into++ = std::move(operands)), ...);
  return list;
}

constexpr size_t invalid_copy_budget = size_t{4} << 20;

// A parsed subtree and the number of levels it spans (a leaf is 1).
struct Parsed {
  Expr expr;
  size_t depth = 1;
};

// Precedence climbing. Every recursion (unary operand, parenthesised group,
// right operand) raises `level`, and every node built records its depth, so
// that neither the parser's stack nor any later walk of the tree can grow past
// expr_max_depth: a deeper input is abandoned and becomes Invalid as a whole.
class Parser {
 public:
  explicit Parser(std::string_view text)
      : trimmed_(unicode::trim(text)), tokens_(text), current_(tokens_.next()) {}

  Expr run() {
    Parsed e = binary(0, 0);
    if (abandoned_ || current_) return whole_invalid();
    return std::move(e.expr);
  }

 private:
  Expr whole_invalid() const {
    Expr e;
    e.kind = Expr::Kind::Invalid;
    e.text = trimmed_;
    return e;
  }

  // Every failing primary holds the whole text, and lowering writes it out
  // for each of them, so a long text with many of them (`(a++)*(a++)*…`)
  // would make output quadratic in its length. Past a budget of those bytes
  // the expression is abandoned and is Invalid as a whole; no text of a
  // realistic size comes near it.
  Parsed invalid() {
    ++invalid_count_;
    if (invalid_count_ > 1 && invalid_count_ * trimmed_.size() > invalid_copy_budget) {
      return give_up();
    }
    return {whole_invalid(), 1};
  }

  // Abandons the parse: whatever is returned from here on is discarded.
  Parsed give_up() {
    abandoned_ = true;
    return {Expr{}, 1};
  }

  const ExprToken* peek() const { return current_ ? &*current_ : nullptr; }
  void advance() { current_ = tokens_.next(); }

  bool peek_op(std::string_view text) const {
    const ExprToken* t = peek();
    return t && t->kind == ExprToken::Kind::Op && t->text == text;
  }

  Parsed binary(int min_precedence, size_t level) {
    Parsed left = primary(level);
    while (!abandoned_) {
      const ExprToken* t = peek();
      const OpInfo* info = t ? binary_op(*t) : nullptr;
      if (!info || info->precedence < min_precedence) break;
      advance();
      Parsed right = binary(info->precedence + 1, level + 1);
      if (abandoned_) break;
      const size_t depth = 1 + std::max(left.depth, right.depth);
      if (depth > expr_max_depth) return give_up();
      Expr node;
      node.kind = Expr::Kind::Binary;
      node.op = info->op;
      node.operands = operand_list(std::move(left.expr), std::move(right.expr));
      left = Parsed{std::move(node), depth};
    }
    return left;
  }

  // Parentheses and prefix operators nest; a flat `a+b+…` does not.
  bool enter_nesting() {
    if (++nesting_ > expr_max_nesting) {
      give_up();
      return false;
    }
    return true;
  }

  Parsed unary(Expr::Kind kind, size_t level) {
    advance();
    if (!enter_nesting()) return {Expr{}, 1};
    Parsed operand = primary(level + 1);
    --nesting_;
    if (abandoned_) return operand;
    if (operand.depth + 1 > expr_max_depth) return give_up();
    Expr node;
    node.kind = kind;
    node.operands = operand_list(std::move(operand.expr));
    return {std::move(node), operand.depth + 1};
  }

  Parsed primary(size_t level) {
    if (level + 1 > expr_max_depth) return give_up();
    if (!current_) return invalid();
    // Token texts are views of the input, so the copy outlives advance().
    const ExprToken t = *current_;
    Expr e;
    switch (t.kind) {
      case ExprToken::Kind::Number:
        advance();
        e.kind = Expr::Kind::Number;
        e.number = t.number;
        return {std::move(e), 1};
      case ExprToken::Kind::Str:
        advance();
        e.kind = Expr::Kind::Str;
        e.text = t.text;
        return {std::move(e), 1};
      case ExprToken::Kind::Ident:
        advance();
        if (peek_op("()")) advance();
        return {path(t.text), 1};
      case ExprToken::Kind::Op:
        break;
    }
    if (t.text == "-") return unary(Expr::Kind::Neg, level);
    if (t.text == "!") return unary(Expr::Kind::Not, level);
    if (t.text == "(") {
      advance();
      if (!enter_nesting()) return {Expr{}, 1};
      Parsed inner = binary(0, level + 1);
      --nesting_;
      if (abandoned_) return inner;
      if (peek_op(")")) {
        advance();
        return inner;
      }
      return invalid();
    }
    advance();
    return invalid();
  }

  std::string_view trimmed_;
  Tokenizer tokens_;
  std::optional<ExprToken> current_;
  size_t invalid_count_ = 0;
  size_t nesting_ = 0;
  bool abandoned_ = false;
};

}  // namespace

Expr parse_expr(std::string_view text) {
  // Nearly every binding is one path, which is one token: it is read
  // straight, as the parser would read it, without the parser's machinery.
  size_t from = 0;
  size_t to = text.size();
  while (from < to && is_expr_space(text[from])) ++from;
  while (to > from && is_expr_space(text[to - 1])) --to;
  const std::string_view word = text.substr(from, to - from);
  if (!word.empty() && (is_ascii_letter(word[0]) || word[0] == '_') &&
      std::all_of(word.begin(), word.end(), is_ident_byte)) {
    return path(word);
  }
  return Parser(text).run();
}

std::optional<Aggregate> aggregate_from_name(std::string_view word) {
  if (word == "count" || word == "length") return Aggregate::Count;
  if (word == "open") return Aggregate::Open;
  if (word == "done") return Aggregate::Done;
  if (word == "sum") return Aggregate::Sum;
  if (word == "trim") return Aggregate::Trim;
  if (word == "lower") return Aggregate::Lower;
  if (word == "upper") return Aggregate::Upper;
  return std::nullopt;
}

std::optional<std::string_view> root_name(const Expr& expr) {
  const Expr* e = &expr;
  while (true) {
    switch (e->kind) {
      case Expr::Kind::Path: return e->text;
      case Expr::Kind::Not:
      case Expr::Kind::Neg:
      case Expr::Kind::Binary:
        if (e->operands.empty()) return std::nullopt;
        e = &e->operands[0];
        break;
      default: return std::nullopt;
    }
  }
}

std::vector<std::string_view> bindings(std::string_view text) {
  std::vector<std::string_view> out;
  for_each_binding(text, [&](std::string_view slice) { out.push_back(slice); });
  return out;
}

void check_expr(const Expr& expr, const Span& span, DiagnosticList& diagnostics) {
  if (expr.kind != Expr::Kind::Invalid) return;
  diagnostics.push_back(
      with_fixed_help(diag_owned(Code::VELL0023, invalid_expr_message(expr.text), span), invalid_expr_help));
}

std::string_view line_tail(const Line& line, size_t index) {
  if (index >= line.tokens.size()) return {};
  const uint64_t token_start = line.tokens[index].span.start;
  const size_t offset = token_start > line.start ? static_cast<size_t>(token_start - line.start) : 0;
  const std::string_view text = line.text;
  if (offset > text.size() || !unicode::is_char_boundary(text, offset)) return {};
  return unicode::trim_end(text.substr(offset));
}

}  // namespace vell
