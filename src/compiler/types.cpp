/*
 * Works out the type of an expression from the page's states, resources and row types, and appends
 * a diagnostic wherever an operation cannot fit its operands. TypeEnv::make builds the lookup
 * tables first; infer_expr then walks the expression tree, passing dotted paths to infer_path and
 * operators to infer_binary. Unknown operands pass the checks without a finding, so one unresolved
 * name does not set off a string of them. check_domain is a separate walk that looks only for a
 * state compared with a text outside its domain. The tables point into the document, which has to
 * stay alive and unmoved while an environment is in use.
 */
#include "compiler/types.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <utility>

#include "compiler/quoted.h"
#include "syntax/concat.h"

namespace vell {

namespace {

constexpr std::string_view kStateTypeHelp =
    "state types are inferred from their initial value: `state n=0` is a number, "
    "`state s=\"\"` a string, `state b=false` a boolean";
constexpr std::string_view kNoFieldHelp =
    "an aggregate after a field counts the rows where that field is truthy, so the "
    "field has to exist on the row type; comparing a field to a value is `where=` on "
    "the repeater, not an aggregate";
// Joined straight after the quoted domain in check_one_order, hence the leading space.
constexpr std::string_view kDomainHelpTail =
    " — a comparison outside the domain is dead code, not a type error";

std::string cannot_negate(Ty ty) { return concat({"cannot negate ", ty_message_name(ty)}); }
std::string always_false(Ty left, Ty right) {
  return concat(
      {"comparing ", ty_message_name(left), " with ", ty_message_name(right), " is always false"});
}
std::string cannot_order(Ty ty) { return concat({"cannot order ", ty_message_name(ty)}); }
constexpr std::string_view kCannotAddBoolean = "cannot add a boolean";
constexpr std::string_view kCannotAddList = "cannot add a list";
std::string cannot_compute(Ty ty) {
  return concat({"cannot do arithmetic on ", ty_message_name(ty)});
}
std::string no_field(std::string_view path, std::string_view name, std::string_view fields) {
  return concat({"`", path, "` has no field `", name, "`; the row declares ", fields});
}
std::string aggregate_misuse(std::string_view path, Ty ty, std::string_view word,
                             std::string_view need) {
  return concat({"`", path, "` is ", ty_debug_name(ty), ", and `.", word, "` ", need});
}
std::string no_boolean_field(std::string_view path, std::string_view word) {
  return concat({"`", path, "` has no boolean field, so `.", word, "` has no state to filter on"});
}
std::string ambiguous_filter(std::string_view path, std::string_view fields,
                             std::string_view word) {
  return concat({"`", path, "` has more than one boolean field (", fields, "), so `.", word,
                 "` is ambiguous — filter with `where` instead"});
}
// The pieces are views of the arguments, so they have to be joined while the state's name and the
// literal are still alive.
std::array<std::string_view, 5> outside_domain(std::string_view state, std::string_view literal) {
  return {"`", state, "` can never equal `", literal, "`: it is not in its domain"};
}

// Message texts list names in a fixed order, whatever the map's order.
// The row's field names in byte order, the order it keeps them in.
std::string field_names(const RowFields& row) {
  std::string out;
  QuotedList list(out, ", ");
  for (const auto& field : row) {
    // A false from add ends the listing, so a row with very many fields does not make a message of
    // that length.
    if (!list.add(field.first)) break;
  }
  return out;
}

std::string_view aggregate_word(Aggregate aggregate) {
  // There is no default case, so a compiler can warn when a new aggregate is left out; the return
  // after the switch serves only values outside the enumeration.
  switch (aggregate) {
    case Aggregate::Count:
      return "count";
    case Aggregate::Open:
      return "open";
    case Aggregate::Done:
      return "done";
    case Aggregate::Sum:
      return "sum";
    case Aggregate::Trim:
      return "trim";
    case Aggregate::Lower:
      return "lower";
    case Aggregate::Upper:
      return "upper";
  }
  return "count";
}

// The types that ordering, negation and arithmetic other than `+` refuse. Num is left out because
// it fits, and Unknown because nothing can be said against it.
bool is_scalar_or_list(Ty ty) { return ty == Ty::Str || ty == Ty::Bool || ty == Ty::List; }

}  // namespace

Ty state_ty(const State& state) {
  // A domain outranks the initial value: a state with one is a string even if it starts from a
  // number.
  if (!state.domain.empty()) return Ty::Str;
  switch (state.init.kind) {
    case Value::Kind::Str:
      return Ty::Str;
    case Value::Kind::Number:
      return Ty::Num;
    case Value::Kind::Bool:
      return Ty::Bool;
    case Value::Kind::Binding:
      return Ty::Unknown;
    case Value::Kind::Word:
      return Ty::Str;
    case Value::Kind::Flag:
      return Ty::Bool;
  }
  return Ty::Unknown;
}

namespace {

// A chain of misused aggregates has a finding at each step, and past the
// cut of its quoted path every one of them reads the same: a message equal
// to the last one made is shared with it rather than copied again.
void shared_state_type_help(DiagnosticList& diagnostics, const Span& span, std::string message,
                            DiagnosticText& last) {
  if (last != message) {
    const std::string_view text = message;
    last = DiagnosticText::shared({&text, 1});
  }
  diagnostics.push_back(with_fixed_help(diag_text(Code::VELL0065, last, span), kStateTypeHelp));
}

// Resolves the root name, then carries two things from segment to segment: the type so far, and
// the row's fields while they can still be read. With `tasks` a resource, `tasks.open.count`
// starts as List, stays List with its fields after `.open`, and ends as Num. A misused step is
// reported and then typed as if it had worked, so later steps are judged on what it would have
// given.
Ty infer_path(const Expr& expr, const TypeEnv& env, const Span& span,
              DiagnosticList& diagnostics) {
  const std::string_view root = expr.text;
  Ty ty = Ty::Unknown;
  const RowFields* field_map = env.resources->find(root);
  // A field of the row in scope hides a state of the same name, and a state comes before a
  // resource. A name that is none of these stays Unknown and is not reported here.
  if (const Ty* in_row = env.row ? env.row->find(root) : nullptr) {
    ty = *in_row;
  } else if (const State* state = env.states->find(root)) {
    ty = state_ty(*state);
  } else if (field_map) {
    ty = Ty::List;
  }
  // The path as far as the step being read, for a message: built only
  // when one is written, as nearly every path reads cleanly. A chain of
  // misused aggregates has a finding at each step, so the path is quoted as
  // a declaration is, cut past a few dozen steps: whole, the findings of
  // one long chain grew with its square.
  size_t step = 0;
  // Reads `step` by reference and lists only the segments before it, so a message names the value
  // the faulty step was applied to. With `title` a string, `tasks.title.sum` fails at step 1 and
  // reads "`tasks.title` is Str, and `.sum` needs a number".
  const auto path = [&] {
    std::string text;
    QuotedList list(text, ".");
    if (!list.add(root)) return text;
    for (size_t k = 0; k < step; ++k) {
      const Segment& before = expr.segments[k];
      if (!list.add(before.kind == Segment::Kind::Member ? std::string_view(before.member)
                                                         : aggregate_word(before.aggregate))) {
        break;
      }
    }
    return text;
  };
  DiagnosticText last;
  const auto misuse = [&](std::string message) {
    shared_state_type_help(diagnostics, span, std::move(message), last);
  };
  // True only right after a member read from a known row, where `.count` is allowed on numbers and
  // booleans. With `size` a number, `tasks.size.count` passes, but in `tasks.size.sum.count` the
  // sum clears the flag and the count is reported.
  bool after_field = false;
  for (; step < expr.segments.size(); ++step) {
    const Segment& segment = expr.segments[step];
    if (segment.kind == Segment::Kind::Member) {
      // Has to be set before field_map is cleared below, since it records whether this member was
      // read from a row.
      after_field = field_map != nullptr;
      if (!field_map) {
        ty = Ty::Unknown;
      } else if (const Ty* field = field_map->find(segment.member)) {
        ty = *field;
      } else {
        Diagnostic d =
            diag_owned(Code::VELL0065, no_field(path(), segment.member, field_names(*field_map)), span);
        diagnostics.push_back(with_fixed_help(std::move(d), kNoFieldHelp));
        ty = Ty::Unknown;
      }
      // A field's value has no fields of its own here, so a second member, as in `tasks.a.b`,
      // becomes Unknown without a finding.
      field_map = nullptr;
      continue;
    }
    const std::string_view word = aggregate_word(segment.aggregate);
    switch (segment.aggregate) {
      case Aggregate::Trim:
      case Aggregate::Lower:
      case Aggregate::Upper:
        if (ty != Ty::Str && ty != Ty::Unknown) {
          misuse(aggregate_misuse(path(), ty, word, "needs a string"));
        }
        ty = Ty::Str;
        field_map = nullptr;
        break;
      case Aggregate::Open:
      case Aggregate::Done:
        if (ty == Ty::Num || ty == Ty::Str || ty == Ty::Bool) {
          misuse(aggregate_misuse(path(), ty, word, "filters a list of rows"));
        }
        ty = Ty::List;
        // The fields are kept after a filter, unlike after the other aggregates, so a member or a
        // second filter can still follow. A filter needs exactly one boolean field to act on: none
        // and several are separate findings.
        if (field_map) {
          const RowFields::Flags& flags = field_map->flags();
          if (flags.count == 0) {
            misuse(no_boolean_field(path(), word));
          } else if (flags.count > 1) {
            misuse(ambiguous_filter(path(), flags.text, word));
          }
        }
        break;
      case Aggregate::Count:
        // A field of a row counts the rows where it is truthy, whatever its type.
        if ((ty == Ty::Num || ty == Ty::Bool) && !after_field) {
          misuse(aggregate_misuse(path(), ty, word, "needs a list or a string"));
        }
        ty = Ty::Num;
        field_map = nullptr;
        break;
      case Aggregate::Sum:
        if (ty == Ty::Str || ty == Ty::Bool) {
          misuse(aggregate_misuse(path(), ty, word, "needs a number"));
        }
        ty = Ty::Num;
        field_map = nullptr;
        break;
    }
    after_field = false;
  }
  return ty;
}

// Both sides are typed before the operator is looked at, so findings inside them come first, left
// before right. The operator itself adds at most one finding, and its result type is the same
// whether or not there was one.
Ty infer_binary(const Expr& expr, const TypeEnv& env, const Span& span,
                DiagnosticList& diagnostics) {
  const Ty left = infer_expr(expr.lhs(), env, span, diagnostics);
  const Ty right = infer_expr(expr.rhs(), env, span, diagnostics);
  switch (expr.op) {
    case BinOp::Eq:
    case BinOp::Ne:
      if (left != Ty::Unknown && right != Ty::Unknown && left != right) {
        state_type_help(diagnostics, span, always_false(left, right));
      }
      return Ty::Bool;
    case BinOp::Lt:
    case BinOp::Le:
    case BinOp::Gt:
    case BinOp::Ge:
      // The left side is tried first, so two strings under `<` give one finding, not two. Strings
      // cannot be ordered even against each other.
      if (is_scalar_or_list(left)) {
        state_type_help(diagnostics, span, cannot_order(left));
      } else if (is_scalar_or_list(right)) {
        state_type_help(diagnostics, span, cannot_order(right));
      }
      return Ty::Bool;
    case BinOp::Add:
      // Text absorbs anything it is added to.
      if (left == Ty::Str || right == Ty::Str) return Ty::Str;
      // Reached only when neither side is a string: `"a" + true` is a string with no finding,
      // while `1 + true` is reported and still typed as a number. A boolean added to a list is
      // reported for the boolean alone.
      if (left == Ty::Bool || right == Ty::Bool) {
        state_type_help(diagnostics, span, std::string(kCannotAddBoolean));
      } else if (left == Ty::List || right == Ty::List) {
        state_type_help(diagnostics, span, std::string(kCannotAddList));
      }
      return Ty::Num;
    case BinOp::Sub:
    case BinOp::Mul:
    case BinOp::Div:
      if (is_scalar_or_list(left)) {
        state_type_help(diagnostics, span, cannot_compute(left));
      } else if (is_scalar_or_list(right)) {
        state_type_help(diagnostics, span, cannot_compute(right));
      }
      return Ty::Num;
    case BinOp::And:
    case BinOp::Or:
      // Unknown lets whatever is built on the result pass, such as adding a number to it; findings
      // inside the two sides have been made by now.
      return Ty::Unknown;
  }
  return Ty::Unknown;
}

// Stops at the first node that is neither Not nor Neg, or at one with no operand, so the result is
// never null for a non-null argument.
const Expr* unwrap_unary(const Expr* expr) {
  while (expr->kind == Expr::Kind::Not || expr->kind == Expr::Kind::Neg) {
    if (expr->operands.empty()) break;
    expr = &expr->operand();
  }
  return expr;
}

// The state compared when one side is a bare name and the other a text literal.
void check_one_order(const Expr& name, const Expr& literal, const TypeEnv& env, const Span& span,
                     DiagnosticList& diagnostics) {
  if (name.kind != Expr::Kind::Path || !name.segments.empty()) return;
  if (literal.kind != Expr::Kind::Str) return;
  // Reads the first declaration of the name, while infer_path goes by the last one through
  // env.states.
  const State* found = env.declarations->state(name.text);
  if (!found) return;
  const State& state = *found;
  if (state.domain.empty()) return;
  if (env.declarations->domains.holds(state, literal.text)) return;
  // The cache is keyed by the state's address, so the texts hold only while the document's states
  // stay where they are.
  DomainTexts::Texts& texts = env.domain_texts->of(state);
  auto message = texts.messages.find(literal.text);
  if (message == texts.messages.end()) {
    const std::array<std::string_view, 5> parts = outside_domain(state.name, literal.text);
    message = texts.messages.emplace(literal.text, DiagnosticText::shared(parts)).first;
  }
  // Empty means not made yet. The fixed pieces around the domain keep the finished help from ever
  // being empty, so it is built once for each state.
  if (texts.help.empty()) {
    const std::string_view help[] = {"one of: ", env.declarations->quoted_domain(state), kDomainHelpTail};
    texts.help = DiagnosticText::shared(help);
  }
  Diagnostic d = diag_text(Code::VELL0080, message->second, span);
  d.help = texts.help;
  diagnostics.push_back(std::move(d));
}

}  // namespace

std::string_view ty_message_name(Ty ty) {
  switch (ty) {
    case Ty::Num:
      return "a number";
    case Ty::Str:
      return "a string";
    case Ty::Bool:
      return "a boolean";
    case Ty::List:
      return "a list";
    case Ty::Unknown:
      return "an unknown type";
  }
  return "an unknown type";
}

std::string_view ty_debug_name(Ty ty) {
  switch (ty) {
    case Ty::Num:
      return "Num";
    case Ty::Str:
      return "Str";
    case Ty::Bool:
      return "Bool";
    case Ty::List:
      return "List";
    case Ty::Unknown:
      return "Unknown";
  }
  return "Unknown";
}

// The match is exact and case-sensitive: "int" is a number, but "Int", an empty name or the name
// of another declared type is text.
Ty ty_from_field_type(std::string_view type_name) {
  if (type_name == "int" || type_name == "float" || type_name == "number") return Ty::Num;
  if (type_name == "bool" || type_name == "boolean") return Ty::Bool;
  return Ty::Str;
}

// Fills the cache from a const method without a lock, so threads sharing a row need its first call
// to be over before they read it together.
const RowFields::Flags& RowFields::flags() const {
  if (!flags_) {
    Flags flags;
    QuotedList list(flags.text, ", ");
    bool listing = true;
    for (const auto& [name, ty] : fields_) {
      if (ty != Ty::Bool) continue;
      ++flags.count;
      // Only the listing stops when the text is full. The count goes on, since infer_path tells
      // none, one and several apart by it.
      if (listing) listing = list.add(name);
    }
    flags_ = std::make_unique<Flags>(std::move(flags));
  }
  return *flags_;
}

RowFields::RowFields(std::vector<Field> fields) : fields_(std::move(fields)) {
  // Most rows come in order already, one field of a name each: a sort
  // would take a buffer for every one of a page's many types.
  const auto in_order = [](const Field& a, const Field& b) { return a.first < b.first; };
  // Looks for neighbours that are not strictly ascending. Two equal names count as out of order,
  // so duplicates also reach the sort below.
  if (std::adjacent_find(fields_.begin(), fields_.end(), [&](const Field& a, const Field& b) {
        return !in_order(a, b);
      }) == fields_.end()) {
    return;
  }
  // A later field of a name replaces an earlier one: of each run of one
  // name, the last stands.
  std::stable_sort(fields_.begin(), fields_.end(),
                   [](const Field& a, const Field& b) { return a.first < b.first; });
  // The stable sort leaves equal names in declaration order, so the last of a run is the latest.
  // b:Num, a:Str, b:Bool sorts to a:Str, b:Num, b:Bool; b:Num is skipped because its neighbour has
  // the same name, leaving a:Str, b:Bool. `kept` never passes `i`, so no field is overwritten
  // before it is read.
  size_t kept = 0;
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (i + 1 < fields_.size() && fields_[i + 1].first == fields_[i].first) continue;
    fields_[kept++] = fields_[i];
  }
  fields_.resize(kept);
}

// A binary search, which relies on the constructor's order. lower_bound gives the first name not
// less than the key, so the end and a different name both have to be ruled out. The pointer is
// into this row and lasts no longer than it.
const Ty* RowFields::find(std::string_view name) const {
  const auto at = std::lower_bound(fields_.begin(), fields_.end(), name,
                                   [](const Field& field, std::string_view key) { return field.first < key; });
  return at != fields_.end() && at->first == name ? &at->second : nullptr;
}

TypeRows::TypeRows(const Document& document, std::shared_ptr<const DocumentIndex> index)
    : first_(document.types.data()), made_(document.types.size(), 0) {
  // Equal sizes mean no name is declared twice, so the index's first declaration is also the last.
  // For types A, B, A the index holds two names against three declarations, and the table is built
  // here instead.
  if (index && index->types.size() == document.types.size()) {
    index_ = std::move(index);
  } else {
    last_.reserve(document.types.size());
    // Goes from the last declaration to the first, as the table keeps the first entry added under
    // a name. The decrement inside the test lets the unsigned index reach 0 without wrapping into
    // the body.
    for (size_t i = document.types.size(); i-- > 0;) last_.add(document.types[i]);
  }
}

const TypeDecl* TypeRows::last(std::string_view type) const {
  return index_ ? index_->types.find(type) : last_.find(type);
}

// Makes the row on the first call for a type and returns the same one afterwards; null means the
// type is not declared. made_ holds the row's position plus one, so 0 can stand for not made: if
// the third type declared is the first one asked for, made_[2] becomes 1 and rows_[0] is returned.
// Rows sit in a deque because appending to it leaves pointers handed out earlier valid.
const RowFields* TypeRows::find(std::string_view type) const {
  const TypeDecl* found = last(type);
  if (!found) return nullptr;
  // The offset from the first declaration is the type's index, which holds only if the table's
  // pointers lead into this document's own types.
  size_t& made = made_[static_cast<size_t>(found - first_)];
  if (made == 0) {
    std::vector<RowFields::Field> fields;
    fields.reserve(found->fields.size());
    for (const FieldDecl& field : found->fields) fields.emplace_back(field.name, ty_from_field_type(field.ty));
    rows_.emplace_back(std::move(fields));
    made = rows_.size();
  }
  return &rows_[made - 1];
}

ResourceRows::ResourceRows(const Document& document, std::shared_ptr<const TypeRows> types)
    : types_(std::move(types)) {
  for (auto resource = document.resources.rbegin(); resource != document.resources.rend(); ++resource) {
    // A resource whose element type is not declared is never added, so it cannot hide an earlier
    // one of its name that has a row. declares is used because it makes no row.
    if (types_->declares(element_type(resource->ty))) last_.add(*resource);
  }
}

// Null for a resource that is missing or has no declared element type. infer_path then does not
// treat the name as a list.
const RowFields* ResourceRows::find(std::string_view resource) const {
  const Resource* found = last_.find(resource);
  return found ? types_->find(element_type(found->ty)) : nullptr;
}

TypeEnv TypeEnv::make(const Document& document, std::shared_ptr<const DocumentIndex> shared,
                      std::shared_ptr<const TypeRows> rows) {
  // The index comes first because the rows may be built from it. Whatever the caller passes in has
  // to belong to this same document.
  if (!shared) shared = DocumentIndex::shared_of(document);
  if (!rows) rows = std::make_shared<const TypeRows>(document, shared);
  auto states = std::make_shared<StateTypes>();
  // Taken from the last, so that the last of a name is the one kept.
  states->reserve(document.states.size());
  for (auto state = document.states.rbegin(); state != document.states.rend(); ++state) states->add(*state);
  // Takes its own share of `rows`, so it has to come before `rows` is moved into the environment.
  auto resources = std::make_shared<const ResourceRows>(document, rows);
  TypeEnv env;
  env.states = std::move(states);
  env.resources = std::move(resources);
  env.declarations = std::move(shared);
  env.types = std::move(rows);
  env.domain_texts = std::make_shared<DomainTexts>();
  return env;
}

// The row is borrowed, not owned, and has to outlive the copy; null puts the copy back at the top
// level.
TypeEnv TypeEnv::with_row(const RowFields* new_row) const {
  TypeEnv copy = *this;
  copy.row = new_row;
  return copy;
}

// For findings made one at a time, each with a message of its own. infer_path uses the sharing
// variant instead, because its steps can repeat a message.
void state_type_help(DiagnosticList& diagnostics, const Span& span, std::string message) {
  diagnostics.push_back(
      with_fixed_help(diag_owned(Code::VELL0065, std::move(message), span), kStateTypeHelp));
}

// Recursion follows the expression tree, whose depth the expression parser caps.
Ty infer_expr(const Expr& expr, const TypeEnv& env, const Span& span,
              DiagnosticList& diagnostics) {
  switch (expr.kind) {
    case Expr::Kind::Number:
      return Ty::Num;
    case Expr::Kind::Str:
      return Ty::Str;
    case Expr::Kind::Bool:
      return Ty::Bool;
    case Expr::Kind::Invalid:
      return Ty::Unknown;
    case Expr::Kind::Not: {
      const Expr* inner = &expr;
      // Skips a whole run of Not in a loop, so `not not x` types x once. The operand is typed only
      // for its findings; the result is boolean whatever it holds.
      while (inner->kind == Expr::Kind::Not && !inner->operands.empty()) {
        inner = &inner->operand();
      }
      // The loop can also end on a Not that has no operand. Without this test infer_expr would
      // call itself on that same node without end.
      if (inner->kind != Expr::Kind::Not) infer_expr(*inner, env, span, diagnostics);
      return Ty::Bool;
    }
    case Expr::Kind::Neg: {
      // A negation with no operand is still a number, and the missing operand is never read.
      if (expr.operands.empty()) return Ty::Num;
      const Ty operand = infer_expr(expr.operand(), env, span, diagnostics);
      if (is_scalar_or_list(operand)) state_type_help(diagnostics, span, cannot_negate(operand));
      return Ty::Num;
    }
    case Expr::Kind::Binary:
      // Keeps lhs and rhs from being read on a node that lacks one of them.
      if (expr.operands.size() < 2) return Ty::Unknown;
      return infer_binary(expr, env, span, diagnostics);
    case Expr::Kind::Path:
      return infer_path(expr, env, span, diagnostics);
  }
  return Ty::Unknown;
}

// Peels leading Not and Neg, tests the node if it is an equality, then goes down both sides. In
// `not (mode == "x" and n > 1)` the top is the And, which is not tested itself, and the comparison
// on its left is found one level down. Anything that is not a complete binary node ends the walk.
void check_domain(const Expr& expr, const TypeEnv& env, const Span& span,
                  DiagnosticList& diagnostics) {
  const Expr& top = *unwrap_unary(&expr);
  if (top.kind != Expr::Kind::Binary || top.operands.size() < 2) return;
  if (top.op == BinOp::Eq || top.op == BinOp::Ne) {
    // Called both ways round so that `mode == "x"` and `"x" == mode` are treated alike. One side
    // has to be a path and the other a text, so at most one of the two calls can report.
    check_one_order(top.lhs(), top.rhs(), env, span, diagnostics);
    check_one_order(top.rhs(), top.lhs(), env, span, diagnostics);
  }
  check_domain(top.lhs(), env, span, diagnostics);
  check_domain(top.rhs(), env, span, diagnostics);
}

}  // namespace vell
