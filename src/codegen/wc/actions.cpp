// Whatever cannot be lowered to a call that exists in the module is reported
// and left out, so a handler never throws on a name the class lacks.
#include "codegen/wc/actions.h"

#include "codegen/escape.h"
#include "codegen/lib.h"
#include "codegen/names.h"
#include "syntax/expr.h"
#include "syntax/unicode.h"

namespace vell::wc {
namespace {

const Resource* find_resource(const Document& document, std::string_view name) {
  for (const Resource& resource : document.resources)
    if (resource.name == name) return &resource;
  return nullptr;
}

const Mutation* find_mutation(const Resource& resource, std::string_view name) {
  for (const Mutation& mutation : resource.mutations)
    if (mutation.name == name) return &mutation;
  return nullptr;
}

void not_lowered(const WcBindings& bindings, const Span& span, std::string_view statement) {
  std::string message = "does not lower the action `";
  message += statement;
  message += '`';
  report_gap(*bindings.notes, kBackend, span, std::move(message));
}

std::string state_key(const WcBindings& bindings, std::string_view name) {
  return std::string(bindings.names->written(name));
}

std::string lower_call(const WcBindings& bindings, std::string_view statement,
                       const Resource& resource, std::string_view rest, const ExprScope& scope,
                       std::optional<std::string_view> row_toggle, const Span& span) {
  const std::string written = state_key(bindings, resource.name);
  const size_t brace = rest.find('{');
  const std::string_view word = unicode::trim(rest.substr(0, brace));
  if (word == "list") return "this." + written + "List();";
  const Mutation* mutation = find_mutation(resource, word);
  const bool in_row = bindings.in_row;
  if (!mutation || (item_bound(*mutation) && !in_row)) {
    not_lowered(bindings, span, statement);
    return {};
  }
  std::string body;
  if (brace != std::string_view::npos) {
    std::string_view inside = rest.substr(brace + 1);
    while (!inside.empty() && inside.back() == '}') inside.remove_suffix(1);
    body = "{ ";
    bool first = true;
    for (std::string& field : lower_object_fields(inside, scope)) {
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
  std::string out = "this." + written + capitalize(mutation->name);
  out += item_bound(*mutation) ? "(item, " : "(";
  out += body;
  out += ");";
  return out;
}

// The state an assignment writes: a declared state's name before a lone
// "=" (neither "==", "!=", "<=", ">=" nor a compound operator).
const State* assignment_target(const Document& document, std::string_view statement, size_t eq) {
  if (eq + 1 < statement.size() && statement[eq + 1] == '=') return nullptr;
  const std::string_view name = unicode::trim(statement.substr(0, eq));
  if (!is_identifier_name(name)) return nullptr;
  return find_state(document, name);
}

std::string lower_statement(const WcBindings& bindings, std::string_view statement,
                            const ExprScope& scope, std::optional<std::string_view> row_toggle,
                            const Span& span) {
  const Document& document = *bindings.document;
  if (statement.size() >= 2 && (statement.ends_with("++") || statement.ends_with("--"))) {
    const std::string_view name = unicode::trim(statement.substr(0, statement.size() - 2));
    if (!find_state(document, name)) {
      not_lowered(bindings, span, statement);
      return {};
    }
    std::string out = "this.#set({ ";
    const std::string key = state_key(bindings, name);
    out += key;
    out += ": this.#state.";
    out += key;
    out += statement.ends_with("++") ? " + 1 });" : " - 1 });";
    return out;
  }
  const size_t dot = statement.find('.');
  if (dot != std::string_view::npos) {
    if (const Resource* resource = find_resource(document, unicode::trim(statement.substr(0, dot))))
      return lower_call(bindings, statement, *resource, statement.substr(dot + 1), scope, row_toggle,
                        span);
  }
  const size_t eq = statement.find('=');
  if (eq != std::string_view::npos) {
    if (const State* state = assignment_target(document, statement, eq)) {
      const std::string_view value = unicode::trim(statement.substr(eq + 1));
      if (!value.empty()) {
        std::string out = "this.#set({ ";
        out += state_key(bindings, state->name);
        out += ": ";
        bool member = false;
        for (const std::string& candidate : state->domain) member = member || candidate == value;
        if (member)
          append_js_quote(out, value);
        else
          append_lower_expr(out, parse_expr(value), scope);
        out += " });";
        return out;
      }
    }
  }
  not_lowered(bindings, span, statement);
  return {};
}

}  // namespace

bool item_bound(const Mutation& mutation) { return mutation.url.find('{') != std::string::npos; }

std::string lower_wc_action(const WcBindings& bindings, std::string_view action,
                            const ExprScope& scope, std::optional<std::string_view> row_toggle,
                            const Span& span) {
  std::string out;
  for (std::string_view piece : split_outside_quotes(action, ';')) {
    const std::string_view statement = unicode::trim(piece);
    if (statement.empty()) continue;
    const std::string lowered = lower_statement(bindings, statement, scope, row_toggle, span);
    if (lowered.empty()) continue;
    if (!out.empty()) out += ' ';
    out += lowered;
  }
  return out;
}

}  // namespace vell::wc
