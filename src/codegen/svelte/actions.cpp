// Whatever cannot be lowered to a statement over what the file declares is
// reported and left out.
#include "codegen/svelte/actions.h"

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

const Resource* find_resource(const Document& document, std::string_view name) {
  for (const Resource& r : document.resources)
    if (r.name == name) return &r;
  return nullptr;
}

bool has_field(const ExprScope& scope, std::string_view field) {
  for (const std::string& f : scope.row_fields)
    if (f == field) return true;
  return false;
}

std::string lower_call(SvelteContext& context, std::string_view statement, const Resource& resource,
                       std::string_view rest, const ExprScope& scope, const Node* node,
                       const Span& span) {
  const size_t brace = rest.find('{');
  const std::string_view method = unicode::trim(rest.substr(0, brace));
  const auto names = context.resource_names.find(resource.name);
  if (names == context.resource_names.end()) {
    not_lowered(context, span, statement);
    return {};
  }
  if (method == "list") return concat({names->second.list, "()"});
  const Mutation* mutation = nullptr;
  size_t index = 0;
  for (size_t i = 0; i < resource.mutations.size() && !mutation; ++i)
    if (resource.mutations[i].name == method) mutation = &resource.mutations[index = i];
  // A mutation whose URL names a row field needs the row it acts on.
  const bool item_bound = mutation && mutation->url.find('{') != std::string::npos;
  if (!mutation || (item_bound && scope.row_fields.empty())) {
    not_lowered(context, span, statement);
    return {};
  }
  std::string_view arguments;
  if (brace != std::string_view::npos) {
    arguments = rest.substr(brace + 1);
    while (!arguments.empty() && arguments.back() == '}') arguments.remove_suffix(1);
  }
  std::string body;
  const Arg* bound = node && (node->tag == "check" || node->tag == "toggle")
                         ? first_arg(*node, Arg::Kind::Binding)
                         : nullptr;
  const std::string_view field = bound ? unicode::trim(bound->text) : std::string_view();
  if (brace != std::string_view::npos) {
    body = "{ ";
    bool first = true;
    for (std::string& pair : lower_object_fields(arguments, scope)) {
      if (!first) body += ", ";
      first = false;
      body += pair;
    }
    body += " }";
  } else if (!field.empty() && has_field(scope, field)) {
    // The box is not bound to the row, so the row still holds the old value.
    body = "{ ";
    append_property_key(body, field);
    body += ": !";
    body += scope.item.empty() ? "item" : scope.item;
    append_member(body, field);
    body += " }";
  } else {
    body = "{}";
  }
  return concat({names->second.mutations[index], item_bound ? "(item, " : "(",
                 body, ")"});
}

std::string lower_statement(SvelteContext& context, std::string_view statement,
                            const ExprScope& scope, const Node* node, const Span& span) {
  if (statement.size() >= 2 && (statement.ends_with("++") || statement.ends_with("--"))) {
    const std::string_view name = unicode::trim(statement.substr(0, statement.size() - 2));
    if (context.state(name))
      return concat({context.names.written(name), statement.substr(statement.size() - 2)});
    not_lowered(context, span, statement);
    return {};
  }
  const size_t dot = statement.find('.');
  if (dot != std::string_view::npos) {
    if (const Resource* resource =
            find_resource(context.document, unicode::trim(statement.substr(0, dot))))
      return lower_call(context, statement, *resource, statement.substr(dot + 1), scope, node, span);
  }
  const size_t eq = statement.find('=');
  if (eq != std::string_view::npos && (eq + 1 >= statement.size() || statement[eq + 1] != '=')) {
    const State* state = context.state(unicode::trim(statement.substr(0, eq)));
    if (state) {
      const std::string_view value = unicode::trim(statement.substr(eq + 1));
      std::string out = concat({context.names.written(state->name), " = "});
      // A bare member of the target's domain is that text, never a name.
      bool member = false;
      for (const std::string& candidate : state->domain) member = member || candidate == value;
      if (member)
        append_js_quote_in_script(out, value);
      else
        out += lower_expr(parse_expr(value), scope);
      return out;
    }
  }
  not_lowered(context, span, statement);
  return {};
}

}  // namespace

std::string lower_svelte_action(SvelteContext& context, std::string_view action,
                                const ExprScope& scope, const Node* node, const Span& span) {
  std::string out;
  size_t start = 0;
  while (start <= action.size()) {
    size_t semi = action.find(';', start);
    if (semi == std::string_view::npos) semi = action.size();
    const std::string_view statement = unicode::trim(action.substr(start, semi - start));
    start = semi + 1;
    if (statement.empty()) continue;
    const std::string lowered = lower_statement(context, statement, scope, node, span);
    if (lowered.empty()) continue;
    if (!out.empty()) out += ' ';
    out += lowered;
    out += ';';
  }
  return out;
}

std::string lower_svelte_actions(SvelteContext& context, const std::vector<std::string>& actions,
                                 const Span& span) {
  std::string out;
  for (const std::string& action : actions) {
    const std::string lowered = lower_svelte_action(context, action, context.scope, nullptr, span);
    if (lowered.empty()) continue;
    if (!out.empty()) out += ' ';
    out += lowered;
  }
  return out;
}

}  // namespace vell::svelte
