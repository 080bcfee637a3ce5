// Action statements become setter calls and calls of the resource callbacks.
// Whatever cannot be lowered to a call that exists in the file is reported
// and left out, so a handler never calls a function the file does not define.
#include "syntax/concat.h"
#include "codegen/react/actions.h"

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

const Resource* find_resource(const Document& document, std::string_view name) {
  for (const Resource& r : document.resources)
    if (r.name == name) return &r;
  return nullptr;
}

std::string_view done_field_of(const ExprScope& scope, std::string_view resource) {
  for (const auto& [collection, field] : scope.done_fields)
    if (collection == resource) return field;
  return "done";
}

bool has_field(const ExprScope& scope, std::string_view field) {
  for (const std::string& f : scope.row_fields)
    if (f == field) return true;
  return false;
}

// Splits at `separator` where it stands outside a quoted string ("…" or '…',
// a backslash escaping the next character), as the expression reader quotes.
std::vector<std::string_view> split_outside_quotes(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == '\\')
        ++i;
      else if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == separator) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::string lower_call(ActionContext& context, std::string_view statement, const Resource& resource,
                       std::string_view rest, const Span& span, const ExprScope& scope) {
  const ResourceSymbols& names = *context.symbols.resource(resource.name);
  const size_t brace = rest.find('{');
  const std::string_view method = unicode::trim(rest.substr(0, brace));
  std::string_view arguments;
  if (brace != std::string_view::npos) {
    arguments = rest.substr(brace + 1);
    while (!arguments.empty() && arguments.back() == '}') arguments.remove_suffix(1);
  }
  if (method == "list") return names.list + "()";
  // `todos.` names no mutation: nothing to call.
  size_t index = 0;
  const Mutation* mutation = nullptr;
  for (; index < resource.mutations.size(); ++index) {
    if (resource.mutations[index].name == method) {
      mutation = &resource.mutations[index];
      break;
    }
  }
  if (!mutation) {
    not_lowered(context, span, statement);
    return {};
  }
  // A mutation whose URL names a row field is called with the row; any other
  // takes the body alone.
  const bool item_bound = mutation->url.find('{') != std::string::npos;
  if (item_bound && scope.row_fields.empty()) {
    not_lowered(context, span, statement);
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
             has_field(scope, done_field_of(scope, resource.name))) {
    const std::string_view done = done_field_of(scope, resource.name);
    body = "{ ";
    append_property_key(body, done);
    body += ": !item.";
    body += done;
    body += " }";
  } else {
    body = "{}";
  }
  std::string out = names.mutations[index];
  out += item_bound ? "(item, " : "(";
  out += body;
  out += ')';
  return out;
}

// The target of an assignment when the statement is one: a declared state's
// name, a single "=" and a value ("count += 1" and "a == b" are no assignment).
const State* assignment_target(const Document& document, std::string_view statement, size_t eq) {
  if (eq + 1 < statement.size() && statement[eq + 1] == '=') return nullptr;
  return find_state(document, unicode::trim(statement.substr(0, eq)));
}

std::string lower_statement(ActionContext& context, std::string_view statement, const Span& span,
                            const ExprScope& scope) {
  // Increment and decrement of a declared state.
  if (statement.size() >= 2 && (statement.ends_with("++") || statement.ends_with("--"))) {
    const std::string_view name = unicode::trim(statement.substr(0, statement.size() - 2));
    if (const StateSymbols* state = find_state(context.document, name)
                                        ? context.symbols.state(name)
                                        : nullptr) {
      std::string out = state->setter;
      out += '(';
      out += state->var;
      out += statement.ends_with("++") ? " + 1)" : " - 1)";
      return out;
    }
    not_lowered(context, span, statement);
    return {};
  }
  const size_t dot = statement.find('.');
  if (dot != std::string_view::npos) {
    if (const Resource* resource = find_resource(context.document, statement.substr(0, dot)))
      return lower_call(context, statement, *resource, statement.substr(dot + 1), span, scope);
  }
  const size_t eq = statement.find('=');
  if (eq != std::string_view::npos) {
    if (const State* state = assignment_target(context.document, statement, eq)) {
      const StateSymbols& names = *context.symbols.state(state->name);
      const std::string_view value = unicode::trim(statement.substr(eq + 1));
      std::string out = names.setter;
      out += '(';
      bool member = false;
      for (const std::string& candidate : state->domain) member = member || candidate == value;
      if (member)
        append_js_quote(out, value);
      else
        out += lower_expr(parse_expr(value), scope);
      out += ')';
      return out;
    }
  }
  not_lowered(context, span, statement);
  return {};
}

}  // namespace

std::vector<std::string> lower_object_fields(std::string_view arguments, const ExprScope& scope) {
  std::vector<std::string> fields;
  for (std::string_view piece : split_outside_quotes(arguments, ',')) {
    const std::vector<std::string_view> parts = split_outside_quotes(piece, ':');
    if (parts.size() < 2) continue;
    const std::string_view key = unicode::trim(parts[0]);
    const std::string_view value = unicode::trim(piece.substr(parts[0].size() + 1));
    std::string field;
    append_property_key(field, key);
    field += ": ";
    field += lower_expr(parse_expr(value), scope);
    fields.push_back(std::move(field));
  }
  return fields;
}

std::string setter_name(std::string_view name) { return concat({"set", capitalize(name)}); }

std::string lower_react_action(ActionContext& context, std::string_view action, const Span& span,
                               const ExprScope& scope) {
  std::string out;
  size_t start = 0;
  while (start <= action.size()) {
    size_t semi = action.find(';', start);
    if (semi == std::string_view::npos) semi = action.size();
    const std::string_view statement = unicode::trim(action.substr(start, semi - start));
    start = semi + 1;
    if (statement.empty()) continue;
    std::string lowered = lower_statement(context, statement, span, scope);
    if (lowered.empty()) continue;
    if (!out.empty()) out += "; ";
    out += lowered;
  }
  return out;
}

}  // namespace vell::react
