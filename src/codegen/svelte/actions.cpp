// Whatever cannot be lowered to a statement over what the file declares is
// reported and left out.
#include "codegen/svelte/actions.h"

#include "codegen/actions.h"
#include "codegen/escape.h"
#include "codegen/lib.h"
#include "codegen/expr.h"
#include "syntax/concat.h"
#include "syntax/expr.h"
#include "syntax/unicode.h"

namespace vell::svelte {
namespace {

void not_lowered(SvelteContext& context, const Span& span, std::string_view statement) {
  report_gap(context.notes, kBackend, span, concat({"does not yet lower action `", statement, "`"}));
}

// The field a checkbox or toggle shows, as its binding's text.
std::string_view shown_field(const Node& node) {
  // Other tags give an empty view, which the callers take as no field to flip.
  const Arg* bound =
      tag_is(node, "check") || tag_is(node, "toggle") ? first_arg(node, Arg::Kind::Binding) : nullptr;
  return bound ? unicode::trim(bound->text) : std::string_view();
}

bool has_field(const ExprScope& scope, std::string_view field) {
  return scope.row_field_set.holds(scope.row_fields, field);
}

// Builds the call's text without the closing semicolon. An empty result means the call was
// reported and the caller must leave it out.
std::string lower_call(SvelteContext& context, const ActionStatement& statement,
                       const Resource& resource, const ExprScope& scope, const Node* node,
                       const Span& span) {
  const std::string_view method = statement.method;
  const auto names = context.resource_names.find(std::string(resource.name));
  if (names == context.resource_names.end()) {
    not_lowered(context, span, statement.text);
    return {};
  }
  // Tested before the mutations, so `list` means the loader even where a mutation has that name.
  if (method == "list") return concat({names->second.list, "()"});
  const Mutation* mutation = context.decls.mutation(resource, method);
  // A mutation whose URL names a row field needs the row it acts on.
  const bool item_bound = mutation && mutation->url.find('{') != std::string::npos;
  if (!mutation || (item_bound && scope.row_fields.empty())) {
    not_lowered(context, span, statement.text);
    return {};
  }
  std::string body;
  const std::string_view field = node ? shown_field(*node) : std::string_view();
  if (statement.args) {
    body = "{ ";
    bool first = true;
    for (std::string& pair : lower_object_fields(*statement.args, scope)) {
      if (!first) body += ", ";
      first = false;
      body += pair;
    }
    body += " }";
  } else if (!field.empty() && has_field(scope, field)) {
    // The box is not bound to the row, so the row still holds the old value.
    body = "{ ";
    // A toggle showing `done` sends `{ done: !item.done }`.
    append_property_key(body, field);
    body += ": !";
    body += scope.item.empty() ? "item" : scope.item;
    append_member(body, field);
    body += " }";
  } else {
    body = "{}";
  }
  // The pointer's distance from the first mutation is its index, and the function names are stored
  // in the same order. This holds only while `mutation` points into this very resource's vector.
  const size_t index = static_cast<size_t>(mutation - resource.mutations.data());
  return concat({names->second.mutations[index], item_bound ? "(item, " : "(", body, ")"});
}

std::string lower_statement(SvelteContext& context, const ActionStatement& statement,
                            const ExprScope& scope, const Node* node, const Span& span) {
  using Kind = ActionStatement::Kind;
  // A case whose target the file does not declare breaks out of the switch, so that all of them
  // end in the one warning below.
  switch (statement.kind) {
    case Kind::Increment:
    case Kind::Decrement:
      if (context.state(statement.target))
        return concat({context.names.written(statement.target),
                       statement.kind == Kind::Increment ? "++" : "--"});
      break;
    case Kind::ResourceCall:
      if (const Resource* resource = context.decls.resource(statement.target))
        return lower_call(context, statement, *resource, scope, node, span);
      break;
    case Kind::Assignment:
      if (const State* state = context.state(statement.target)) {
        std::string out = concat({context.names.written(state->name), " = "});
        // A member of the state's domain is a plain word and gets quoted: `view=board` becomes
        // `view = "board"`. Any other value is parsed as an expression.
        if (in_domain(*state, statement.value, &context.domains))
          append_js_quote_in_script(out, statement.value);
        else
          out += lower_expr(parse_expr(statement.value), scope);
        return out;
      }
      break;
    case Kind::Expression: break;
  }
  not_lowered(context, span, statement.text);
  return {};
}

}  // namespace

std::string lower_svelte_action(SvelteContext& context, std::string_view action,
                                const ExprScope& scope, const Node* node, const Span& span) {
  std::string out;
  for (const ActionStatement& statement : classify_action(action, context.decls)) {
    const std::string lowered = lower_statement(context, statement, scope, node, span);
    // The statement was already reported; writing it would leave a stray semicolon in the handler.
    if (lowered.empty()) continue;
    if (!out.empty()) out += ' ';
    out += lowered;
    out += ';';
  }
  return out;
}

const std::string& node_action(SvelteContext& context, const Node& node, const ExprScope& scope) {
  // The node must have at least one action, since `front` of an empty list is undefined.
  const std::string_view action = node.actions.front();
  const std::string_view field = shown_field(node);
  if (const std::string* kept = context.actions.find(action, scope, field)) return *kept;
  const size_t notes = context.notes.size();
  std::string lowered = lower_svelte_action(context, action, scope, &node, node.span);
  // A lowering that added a warning is not kept, so the next node with the same action is lowered
  // again and reported at its own place. The field belongs to the cache key because the flipped
  // body depends on it.
  if (context.notes.size() != notes) return context.actions.pass(std::move(lowered));
  return context.actions.keep(action, scope, field, std::move(lowered));
}

std::string lower_svelte_actions(SvelteContext& context, std::span<const Text> actions,
                                 const Span& span) {
  std::string out;
  for (std::string_view action : actions) {
    // An effect has no element and no row: no checkbox field is sent, and a mutation whose URL has
    // a placeholder is reported instead of called.
    const std::string lowered = lower_svelte_action(context, action, context.scope, nullptr, span);
    if (lowered.empty()) continue;
    if (!out.empty()) out += ' ';
    out += lowered;
  }
  return out;
}

}  // namespace vell::svelte
