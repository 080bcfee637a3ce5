// The component file: the markup is written first (it raises every note),
// then the script block that declares what the markup reads.
#include "codegen/svelte/svelte.h"

#include <iterator>

#include "ast/walk.h"

#include "codegen/escape.h"
#include "codegen/expr.h"
#include "codegen/names.h"
#include "codegen/runtime.h"
#include "codegen/svelte/actions.h"
#include "codegen/svelte/context.h"
#include "codegen/svelte/markup.h"
#include "codegen/svelte/resources.h"
#include "codegen/tables.h"
#include "syntax/concat.h"
#include "syntax/expr.h"
#include "syntax/unicode.h"

namespace vell {
namespace svelte {
namespace {

// The names the generated script declares or reads for itself.
constexpr std::string_view generated_locals[] = {
    "rows",     "snapshot", "item",       "body",       "controller", "res",      "err",
    "e",        "option",   "n",          "it",         "a",          "b",        "onMount",
    "untrack",  "optimistic", "created",  "$state",     "$derived",   "$effect",  "$props"};

bool blank(std::string_view text) { return unicode::trim(text).empty(); }

// A state's line. An initial value read from a binding may read only the
// states declared above it; anything else starts empty, with a warning.
std::string state_line(SvelteContext& context, const State& state,
                       const FirstByName<std::string>& earlier) {
  std::string out = concat({"  let ", context.names.written(state.name), " = $state("});
  const Value& init = state.init;
  if (!state.domain.empty()) {
    append_js_quote_in_script(out, state.domain.front());
  } else {
    switch (init.kind) {
      case Value::Kind::Str:
      case Value::Kind::Word: append_js_quote_in_script(out, init.text); break;
      case Value::Kind::Number: out += lower_number(init.number); break;
      case Value::Kind::Bool: out += value_text(init); break;
      case Value::Kind::Flag: out += "\"\""; break;
      case Value::Kind::Binding: {
        if (reads_only(init.expr, earlier)) {
          const size_t from = out.size();
          out += lower_expr(init.expr, context.scope);
          guard_script_text(out, from);
        } else {
          out += "\"\"";
          report_unlowered_initial_value(context.notes, kBackend, state);
        }
        break;
      }
    }
  }
  out += ");\n";
  return out;
}

// One "$derived" line per list or table filtered by a declared state, each
// under a name of its own; the repeater iterates that name.
std::string derived_rows(SvelteContext& context) {
  std::string out;
  std::vector<const Node*> stack;
  for (auto it = context.document.nodes.rbegin(); it != context.document.nodes.rend(); ++it)
    stack.push_back(&*it);
  while (!stack.empty()) {
    const Node& node = *stack.back();
    stack.pop_back();
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back(&*it);
    if (!tag_is(node, "list") && !tag_is(node, "table")) continue;
    const Arg* literal = first_arg(node, Arg::Kind::Literal);
    const Attr* where = first_attr(node, "where");
    if (!literal || !where || where->value.kind != Value::Kind::Binding) continue;
    const std::string_view state_name = unicode::trim(where->value.text);
    const State* state = context.state(state_name);
    const Resource* resource = context.decls.resource(literal->text);
    const auto named = resource ? context.resource_names.find(std::string(resource->name)) : context.resource_names.end();
    if (!state || named == context.resource_names.end()) continue;
    const TypeFieldNames& row_type = context.decls.row_fields(element_type(resource->ty));
    const std::vector<std::string>& fields = row_type.names;
    const std::optional<std::string> done = done_field_of(context.done_fields.get(), resource->name);
    const std::string& rows = named->second.rows;
    const std::optional<std::string> pipeline = filter_pipeline(
        rows, context.names.written(state->name), state->domain, fields,
        text_fields(context.document, context.decls, resource->name, state->name), done, {}, &row_type);
    std::string expression;
    if (pipeline) {
      // One line: the line ends dropped, each run of blanks one blank, none
      // in front.
      expression.reserve(pipeline->size());
      bool space = false;
      for (char c : *pipeline) {
        if (c == '\n') continue;
        const bool white = c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
        if (white) {
          space = !expression.empty();
          continue;
        }
        if (space) expression.push_back(' ');
        space = false;
        expression.push_back(c);
      }
      // The only texts of the page in it, field names and domain values,
      // stand in quoted literals, which must not end the script element.
      guard_script_text(expression, 0);
    } else {
      expression = rows;
    }
    const std::string name = context.names.claim(concat({"visible", capitalize(rows)}));
    context.derived.emplace(&node, name);
    append_concat(out, {"  const ", name, " = $derived(", expression, ");\n"});
  }
  return out;
}

}  // namespace

std::string indent_line(std::string_view line) {
  if (blank(line)) return "\n";
  return concat({"  ", line, "\n"});
}

}  // namespace svelte

BackendOutput Svelte::emit(const Document& document, OutputBudget& budget) const {
  using namespace svelte;
  DiagnosticList notes;
  SvelteContext context(document, notes, budget);
  static const ReservedNames reserved{generated_locals, js_runtime_names()};
  context.names = NameTable(reserved);
  context.names.reserve_dollar_prefix();
  const NameSet used = used_declarations(document);
  std::vector<const State*> states;
  for (const State& state : document.states) {
    if (!used.count(state.name)) continue;
    states.push_back(&state);
    context.declared_states.insert(state.name);
    context.names.claim(state.name, NameKind::Value, notes, kBackend, state.span);
  }
  std::vector<const Resource*> resources;
  for (const Resource& resource : document.resources) {
    context.resources.emplace_back(resource.name);
    if (!used.count(resource.name)) continue;
    resources.push_back(&resource);
    context.names.claim(resource.name, NameKind::Value, notes, kBackend, resource.span);
  }
  std::vector<ResourceNames> resource_names;
  for (const Resource* resource : resources) resource_names.push_back(claim_resource_names(context, *resource));
  context.done_fields = std::make_shared<const DoneFields>(bool_fields(document, context.decls));
  context.scope = ExprScope().with_collections(context.resources).with_done_fields(context.done_fields);
  context.scope.names = &context.names;

  const std::string derived = derived_rows(context);

  // The script block is made first, so that the markup is written straight
  // after it into the file; its notes still follow the markup's.
  DiagnosticList before_script;
  std::swap(notes, before_script);
  std::string script;
  FirstByName<std::string> earlier;
  earlier.reserve(states.size());
  for (const State* state : states) {
    script += state_line(context, *state, earlier);
    earlier.add(state->name);
  }
  if (!resources.empty()) {
    script += '\n';
    script += js_retrying_indented();
    const std::string_view cache = js_cache_text();
    size_t pos = 0;
    while (pos < cache.size()) {
      size_t end = cache.find('\n', pos);
      if (end == std::string_view::npos) end = cache.size();
      script += indent_line(cache.substr(pos, end - pos));
      pos = end + 1;
    }
  }
  for (size_t i = 0; i < resources.size(); ++i) {
    script += '\n';
    script += resource_section(context, *resources[i], resource_names[i]);
  }
  for (const List<Text>* block : collect_js_blocks(document.nodes)) {
    script += '\n';
    for (std::string_view line : *block) {
      // The page's own code, kept as written, except that it can never end
      // the script block: "</script" and "<!--" get a backslash after the
      // "<" (the same text inside a string, a template or a regex literal).
      script += "  ";
      const size_t from = script.size();
      script += line;
      guard_script_text(script, from);
      script += '\n';
    }
  }
  if (!derived.empty()) {
    script += '\n';
    script += derived;
  }
  if (!document.effects.empty()) {
    bool mount = false, triggered = false;
    std::string effects;
    for (const Effect& effect : document.effects) {
      const std::string statements = lower_svelte_actions(context, effect.actions, effect.span);
      if (!effect.on) {
        mount = true;
        append_concat(effects, {"\n  onMount(() => { ", statements, " });\n"});
      } else {
        triggered = true;
        const size_t from = effects.size();
        append_concat(effects, {"\n  $effect(() => {\n    void ",
                           lower_expr(parse_expr(*effect.on), context.scope), ";\n"});
        guard_script_text(effects, from);
        append_concat(effects, {"    untrack(() => { ", statements, " });\n  });\n"});
      }
    }
    const std::string_view names = mount && triggered ? "onMount, untrack" : mount ? "onMount" : "untrack";
    script = concat({"  import { ", names, " } from \"svelte\";\n\n", script, effects});
  }

  DiagnosticList script_notes;
  std::swap(notes, script_notes);
  notes = std::move(before_script);

  std::string out;
  size_t nodes = 0;
  walk_preorder(document.nodes, [&nodes](const Node&) { ++nodes; });
  out.reserve(script.size() + 32 + markup_room(nodes, budget));
  if (!blank(script)) append_concat(out, {"<script>\n", script, "</script>\n\n"});
  context.markup_start = out.size();
  render_svelte_nodes(context, document.nodes, 0, context.scope, out);
  notes.insert(notes.end(), std::make_move_iterator(script_notes.begin()),
               std::make_move_iterator(script_notes.end()));
  if (blank(std::string_view(out).substr(context.markup_start))) {
    out.resize(context.markup_start);
    append_concat(out, {"<!-- `", html_comment(component_name(document)), "` has no renderable elements -->\n"});
  }
  budget.fits(out.size());

  BackendOutput output;
  OutputFile file;
  file.path = concat({component_name(document), ".svelte"});
  file.contents = std::move(out);
  output.files.push_back(std::move(file));
  output.diagnostics = std::move(notes);
  return output;
}

}  // namespace vell
