// Action statements become setter calls and calls of the resource callbacks.
// Whatever cannot be lowered to a call that exists in the file is reported
// and left out, so a handler never calls a function the file does not define.
#include "syntax/concat.h"
#include "codegen/react/actions.h"

#include <optional>

#include "codegen/actions.h"
#include "codegen/escape.h"
#include "codegen/names.h"
#include "codegen/lib.h"
#include "syntax/unicode.h"

namespace vell::react {
namespace {

constexpr std::string_view kBackend = "react";

void not_lowered(ActionContext& context, const Span& span, std::string_view statement) {
  std::string message = "does not yet lower action `";
  message += statement;
  message += '`';
  report_gap(context.notes, kBackend, span, std::move(message));
}

bool has_field(const ExprScope& scope, std::string_view field) {
  return scope.row_field_set.holds(scope.row_fields, field);
}

std::string lower_call(ActionContext& context, const DeclIndex& decls, const ActionStatement& statement,
                       const Resource& resource, const Span& span, const ExprScope& scope) {
  const ResourceSymbols& names = *context.symbols.resource(resource.name);
  const std::string_view method = statement.method;
  const std::string_view arguments = statement.args.value_or(std::string_view());
  if (method == "list") return names.list + "()";
  const Mutation* mutation = decls.mutation(resource, method);
  if (!mutation) {
    not_lowered(context, span, statement.text);
    return {};
  }
  // A mutation whose URL names a row field is called with the row; any other
  // takes the body alone.
  const bool item_bound = mutation->url.find('{') != std::string::npos;
  if (item_bound && scope.row_fields.empty()) {
    not_lowered(context, span, statement.text);
    return {};
  }
  std::string body;
  if (!unicode::trim(arguments).empty()) {
    body = "{ ";
    bool first = true;
    for (std::string& field : lower_object_fields(arguments, scope)) {
      if (!first) body += ", ";
      first = false;
      body += field;
    }
    body += " }";
  } else if (!scope.row_fields.empty() && method == "save" &&
             has_field(scope, done_field(scope, resource.name))) {
    const std::string_view done = done_field(scope, resource.name);
    body = "{ ";
    append_property_key(body, done);
    body += ": !item.";
    body += done;
    body += " }";
  } else {
    body = "{}";
  }
  std::string out = names.mutations[static_cast<size_t>(mutation - resource.mutations.data())];
  out += item_bound ? "(item, " : "(";
  out += body;
  out += ')';
  return out;
}

// Only what names a declared state or resource becomes a call: a handler
// never calls a setter or callback the file does not define.
std::string lower_statement(ActionContext& context, const DeclIndex& decls,
                            const ActionStatement& statement, const Span& span,
                            const ExprScope& scope) {
  using Kind = ActionStatement::Kind;
  switch (statement.kind) {
    case Kind::Increment:
    case Kind::Decrement:
      if (find_state(context.document, statement.target)) {
        const StateSymbols& state = *context.symbols.state(statement.target);
        return concat({state.setter, "(", state.var,
                       statement.kind == Kind::Increment ? " + 1)" : " - 1)"});
      }
      break;
    case Kind::ResourceCall:
      // A blank before the dot makes no call of it.
      if (!statement.spaced)
        return lower_call(context, decls, statement, *decls.resource(statement.target), span, scope);
      break;
    case Kind::Assignment:
      if (const State* state = find_state(context.document, statement.target)) {
        const StateSymbols& names = *context.symbols.state(state->name);
        std::string out = names.setter;
        out += '(';
        if (in_domain(*state, statement.value, context.domains))
          append_js_quote(out, statement.value);
        else
          out += lower_expr(parse_expr(statement.value), scope);
        out += ')';
        return out;
      }
      break;
    case Kind::Expression: break;
  }
  not_lowered(context, span, statement.text);
  return {};
}

}  // namespace

std::string setter_name(std::string_view name) { return concat({"set", capitalize(name)}); }

std::string lower_react_action(ActionContext& context, std::string_view action, const Span& span,
                               const ExprScope& scope) {
  std::string out;
  std::optional<DeclIndex> own;
  if (!context.decls) own.emplace(context.document);
  const DeclIndex& decls = context.decls ? *context.decls : *own;
  for (const ActionStatement& statement : classify_action(action, decls)) {
    std::string lowered = lower_statement(context, decls, statement, span, scope);
    if (lowered.empty()) continue;
    if (!out.empty()) out += "; ";
    out += lowered;
  }
  return out;
}

}  // namespace vell::react
