// The type pass: every expression the page evaluates, with the row of each
// repeater in scope for its children.
#include <string>
#include <string_view>
#include <utility>

#include "ast/walk.h"
#include "syntax/concat.h"
#include "compiler/types.h"

namespace vell {

namespace {

// Bound attributes whose meaning is a number or a flag; every other
// attribute takes whatever its binding produces.
struct Expectation {
  std::string_view text;
  std::string_view help;
  bool (*rejects)(Ty);
};

constexpr Expectation kNumber{
    "a number", "give it a number, or a binding that produces one",
    [](Ty ty) { return ty == Ty::Str || ty == Ty::Bool || ty == Ty::List; }};
constexpr Expectation kBoolean{
    "a boolean", "compare it, or negate it: `disabled={!draft.trim()}`",
    [](Ty ty) { return ty == Ty::Num || ty == Ty::Str || ty == Ty::List; }};

const Expectation* expectation_of(std::string_view tag, std::string_view name) {
  if (name == "gap" || name == "min" || name == "max" || name == "open") return &kNumber;
  // On a repeater `cols` names the columns.
  if (name == "cols") return (tag == "table" || tag == "list") ? nullptr : &kNumber;
  if (name == "hidden" || name == "strike" || name == "loading" || name == "disabled" ||
      name == "readonly" || name == "required") {
    return &kBoolean;
  }
  return nullptr;
}

std::string takes_not(std::string_view attribute, const Expectation& expectation, Ty ty) {
  return concat({"`", attribute, "` takes ", expectation.text, ", not ", ty_message_name(ty)});
}

}  // namespace

void type_node(const Node& node, const TypeEnv& env, DiagnosticList& diagnostics) {
  for (const Arg& arg : node.args) {
    if (arg.kind != Arg::Kind::Binding) continue;
    infer_expr(arg.expr, env, node.span, diagnostics);
    check_domain(arg.expr, env, node.span, diagnostics);
  }
  for (const Attr& attr : node.attrs) {
    if (attr.value.kind != Value::Kind::Binding) continue;
    check_domain(attr.value.expr, env, attr.span, diagnostics);
    const Ty ty = infer_expr(attr.value.expr, env, attr.span, diagnostics);
    const Expectation* expectation = expectation_of(node.tag, attr.name);
    if (expectation && expectation->rejects(ty)) {
      Diagnostic d = diag_owned(Code::VELL0065, takes_not(attr.name, *expectation, ty), attr.span);
      diagnostics.push_back(with_fixed_help(std::move(d), expectation->help));
    }
  }
}

void type_holes(const Node& node, const TypeEnv& env, std::span<const ParsedHole> holes,
                DiagnosticList& diagnostics) {
  for (const ParsedHole& hole : holes) {
    infer_expr(hole.expr, env, node.span, diagnostics);
    check_domain(hole.expr, env, node.span, diagnostics);
  }
}

const RowFields* child_row(const TypeEnv& env, const std::optional<RepeaterSource>& repeated,
                           const RowFields* row) {
  if (!repeated) return row;
  if (const RowFields* rows = env.resources->find(repeated->source)) return rows;
  if (const RowFields* rows = env.types->find(repeated->row_type)) return rows;
  return row;
}

void check_node_types(const Node& root, const Document&, const TypeEnv& env,
                      DiagnosticList& diagnostics) {
  // Depth follows the source's indentation, so the walk keeps its own stack.
  struct Pending {
    const Node* node;
    const RowFields* row;
  };
  WalkStack<Pending> stack(Pending{&root, env.row});
  // One copy for the walk, its row set per node: a copy per node cost four
  // shared-pointer count updates each time.
  TypeEnv here = env;
  std::vector<ParsedHole> holes;
  while (!stack.empty()) {
    const Pending current = stack.back();
    stack.pop_back();
    const Node& node = *current.node;
    here.row = current.row;
    type_node(node, here, diagnostics);
    // Verbatim blocks are host code, not vell, and have no holes.
    for_each_hole_batch(node, holes, [&](std::span<const ParsedHole> batch) {
      type_holes(node, here, batch, diagnostics);
    });
    const RowFields* row =
        child_row(env, indexed_repeater_source(*env.declarations, node), current.row);
    for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) {
      stack.push_back({&*child, row});
    }
  }
}

TypePass::TypePass(const Document& document, std::shared_ptr<const DocumentIndex> shared,
                   std::shared_ptr<const TypeRows> rows)
    : document(document), env(TypeEnv::make(document, std::move(shared), std::move(rows))) {}

void TypePass::tree(const Node& node, DiagnosticList& diagnostics) const {
  check_node_types(node, document, env, diagnostics);
}

void TypePass::finish(DiagnosticList& diagnostics) const {
  for (const Effect& effect : document.effects) {
    if (!effect.on) continue;
    const Expr trigger = parse_expr(*effect.on);
    infer_expr(trigger, env, effect.span, diagnostics);
    check_domain(trigger, env, effect.span, diagnostics);
  }
}

void check_types(const Document& document, DiagnosticList& diagnostics) {
  const TypePass pass(document);
  for (const Node& node : document.nodes) pass.tree(node, diagnostics);
  pass.finish(diagnostics);
}

}  // namespace vell
