// Whatever cannot be lowered to a call that exists in the module is reported
// and left out, so a handler never throws on a name the class lacks.
#include "codegen/wc/actions.h"

#include <optional>

#include "codegen/actions.h"
#include "codegen/escape.h"
#include "codegen/lib.h"
#include "codegen/names.h"
#include "syntax/concat.h"
#include "syntax/expr.h"
#include "syntax/unicode.h"

namespace vell::wc {
namespace {

// Callers return an empty string after this, which lower_wc_action takes as nothing to write.
void not_lowered(const WcBindings& bindings, const Span& span, std::string_view statement) {
  std::string message = "does not lower the action `";
  message += statement;
  message += '`';
  report_gap(*bindings.notes, kBackend, span, std::move(message));
}

std::string state_key(const WcBindings& bindings, std::string_view name) {
  return std::string(bindings.names->written(name));
}

// The request body comes from the first source that fits: the statement's own arguments, then the
// flipped toggle field inside a row, then an empty object. An action with arguments therefore
// never flips the field by itself.
std::string lower_call(const WcBindings& bindings, const DeclIndex& decls, const ActionStatement& statement,
                       const Resource& resource, const ExprScope& scope,
                       std::optional<std::string_view> row_toggle, const Span& span) {
  const std::string written = state_key(bindings, resource.name);
  // Checked before the mutations are looked up, so `list` means loading even if a mutation has
  // that name.
  if (statement.method == "list") return "this." + written + "List();";
  const Mutation* mutation = decls.mutation(resource, statement.method);
  const bool in_row = bindings.in_row;
  // An item-bound mutation passes `item`, a variable that generated code has only inside a row;
  // elsewhere the call is reported instead.
  if (!mutation || (item_bound(*mutation) && !in_row)) {
    not_lowered(bindings, span, statement.text);
    return {};
  }
  std::string body;
  if (statement.args) {
    body = "{ ";
    bool first = true;
    for (std::string& field : lower_object_fields(*statement.args, scope)) {
      if (!first) body += ", ";
      first = false;
      body += field;
    }
    body += " }";
  } else if (row_toggle && in_row && is_identifier_name(*row_toggle)) {
    body = "{ ";
    append_property_key(body, *row_toggle);
    body += ": !item";
    append_member(body, *row_toggle);
    body += " }";
  } else {
    body = "{}";
  }
  std::string out = "this";
  append_member(out, written + capitalize(mutation->name));
  out += item_bound(*mutation) ? "(item, " : "(";
  out += body;
  out += ");";
  return out;
}

// A case that succeeds returns its text; one that breaks out of the switch reaches the shared
// report at the end.
std::string lower_statement(const WcBindings& bindings, const DeclIndex& decls,
                            const ActionStatement& statement, const ExprScope& scope,
                            std::optional<std::string_view> row_toggle, const Span& span) {
  const Document& document = *bindings.document;
  using Kind = ActionStatement::Kind;
  switch (statement.kind) {
    case Kind::Increment:
    case Kind::Decrement: {
      if (!find_state(document, statement.target)) break;
      const std::string key = state_key(bindings, statement.target);
      // For a state written as `count` this gives `this.#set({ count: this.#state.count + 1 });`.
      return concat({"this.#set({ ", key, ": this.#state.", key,
                     statement.kind == Kind::Increment ? " + 1 });" : " - 1 });"});
    }
    case Kind::ResourceCall:
      // Returns even an empty result directly, because lower_call has already reported its failure
      // and breaking out would report it twice.
      if (const Resource* resource = decls.resource(statement.target))
        return lower_call(bindings, decls, statement, *resource, scope, row_toggle, span);
      break;
    case Kind::Assignment: {
      // Only a declared state is assigned, and only a value.
      const State* state = find_state(document, statement.target);
      if (!state || statement.value.empty()) break;
      std::string out = "this.#set({ ";
      out += state_key(bindings, state->name);
      out += ": ";
      // A value from the state's own domain is written as a quoted string, so `done` in `tab=done`
      // is not read as a name. Other values are parsed as expressions.
      if (in_domain(*state, statement.value, bindings.domains))
        append_js_quote(out, statement.value);
      else
        append_lower_expr(out, parse_expr(statement.value), scope);
      out += " });";
      return out;
    }
    case Kind::Expression:
      break;
  }
  not_lowered(bindings, span, statement.text);
  return {};
}

}  // namespace

bool item_bound(const Mutation& mutation) { return mutation.url.find('{') != std::string::npos; }

std::string lower_wc_action(const WcBindings& bindings, std::string_view action,
                            const ExprScope& scope, std::optional<std::string_view> row_toggle,
                            const Span& span) {
  std::string out;
  // Bindings made without the emit (a test's) bring no index.
  std::optional<DeclIndex> own;
  // `own` lives in this function because `decls` may refer to it until the loop ends.
  if (!bindings.decls) own.emplace(*bindings.document);
  const DeclIndex& decls = bindings.decls ? *bindings.decls : *own;
  for (const ActionStatement& statement : classify_action(action, decls)) {
    const std::string lowered = lower_statement(bindings, decls, statement, scope, row_toggle, span);
    // Already reported; skipping it before the blank is added leaves no gap between the remaining
    // statements.
    if (lowered.empty()) continue;
    if (!out.empty()) out += ' ';
    out += lowered;
  }
  return out;
}

}  // namespace vell::wc
