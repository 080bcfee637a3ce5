// The component file: the body (the returned markup and what rendering
// found) is produced first, then the file is assembled around it, so that the
// imports and module constants can depend on what the markup needs.
#include "syntax/concat.h"
#include "codegen/react/react.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "codegen/escape.h"
#include "codegen/names.h"
#include "codegen/react/actions.h"
#include "codegen/react/context.h"
#include "codegen/react/memo.h"
#include "codegen/react/markup.h"
#include "codegen/react/resources.h"
#include "codegen/react/runtime.h"
#include "codegen/tables.h"
#include "syntax/unicode.h"

namespace vell {
namespace react {
namespace {

// The line index the next write to a growing text starts (it always ends
// in "\n"), each call counting on from where the last one stopped.
class LineIndex {
 public:
  uint32_t operator()(const std::string& text) {
    const char* at = text.data() + counted_;
    const char* const end = text.data() + text.size();
    while (const void* found = std::memchr(at, '\n', static_cast<size_t>(end - at))) {
      ++lines_;
      at = static_cast<const char*>(found) + 1;
    }
    counted_ = text.size();
    return lines_;
  }

 private:
  size_t counted_ = 0;
  uint32_t lines_ = 0;
};

struct TreeShape {
  size_t nodes = 0;
  bool raw_or_js = false;
};

TreeShape tree_shape(std::span<const Node> nodes) {
  TreeShape shape;
  std::vector<const Node*> stack;
  for (const Node& node : nodes) stack.push_back(&node);
  while (!stack.empty()) {
    const Node* node = stack.back();
    stack.pop_back();
    ++shape.nodes;
    shape.raw_or_js = shape.raw_or_js || tag_is(*node, "raw") || tag_is(*node, "js");
    for (const Node& child : node->children) stack.push_back(&child);
  }
  return shape;
}

std::string_view ts_type(std::string_view field_type) {
  if (field_type == "int" || field_type == "float" || field_type == "number") return "number";
  if (field_type == "bool" || field_type == "boolean") return "boolean";
  return "string";
}

// A state's hook line. An initial value read from a binding may read only
// the states whose hooks stand above it; anything else starts empty.
std::string state_hook(const State& state, const Symbols& symbols, const ExprScope& scope,
                       const FirstByName<std::string>& earlier, DiagnosticList& notes) {
  const StateSymbols& names = *symbols.state(state.name);
  std::string out = concat({"  const [", names.var, ", ", names.setter, "] = useState"});
  if (state.domain.size() >= 2) {
    out += '<';
    for (size_t i = 0; i < state.domain.size(); ++i) {
      if (i) out += " | ";
      append_js_quote(out, state.domain[i]);
    }
    out += '>';
  } else if (state.init.kind == Value::Kind::Bool) {
    out += "<boolean>";
  }
  out += '(';
  const Value& init = state.init;
  switch (init.kind) {
    case Value::Kind::Str:
    case Value::Kind::Word: append_js_quote(out, init.text); break;
    case Value::Kind::Number: out += lower_number(init.number); break;
    case Value::Kind::Bool: out += value_text(init); break;
    case Value::Kind::Flag: out += "true"; break;
    case Value::Kind::Binding: {
      if (reads_only(init.expr, earlier)) {
        out += lower_expr(init.expr, scope);
      } else {
        out += "\"\"";
        report_unlowered_initial_value(notes, "react", state);
      }
      break;
    }
  }
  out += ");\n";
  return out;
}

// Each line of `body` two blanks deeper, an empty line as two blanks.
void indent_body(std::string& out, std::string_view body) {
  size_t pos = 0;
  while (pos < body.size()) {
    size_t end = body.find('\n', pos);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out += "  ";
    out += line;
    out += '\n';
    pos = end + 1;
  }
}

}  // namespace

std::map<std::string, std::set<std::string>> component_imports(std::span<const Node> nodes,
                                                               const Registry& registry) {
  std::map<std::string, std::set<std::string>> imports;
  // What a node imports depends on its tag alone: each tag is looked up once.
  std::unordered_set<std::string_view> seen;
  std::vector<const Node*> stack;
  for (const Node& node : nodes) stack.push_back(&node);
  while (!stack.empty()) {
    const Node* node = stack.back();
    stack.pop_back();
    for (const Node& child : node->children) stack.push_back(&child);
    if (!seen.insert(node->tag).second) continue;
    const ComponentDef* def = registry.get(node->tag);
    // Only a name that can stand in an import list is imported.
    if (def && def->import && is_component_element(*def) && is_identifier(*def->element))
      imports[*def->import].insert(*def->element);
  }
  return imports;
}

BackendOutput emit_component(const Document& document, OutputBudget& budget,
                             const Registry& registry) {
  DiagnosticList notes;
  const std::map<std::string, std::set<std::string>> imports =
      component_imports(document.nodes, registry);
  std::vector<std::string_view> imported;
  for (const auto& entry : imports) imported.insert(imported.end(), entry.second.begin(), entry.second.end());
  Symbols symbols(document, notes, imported);

  ReactContext context{document, symbols, notes, budget, registry};
  for (const Resource& resource : document.resources) context.collections.emplace_back(resource.name);
  context.done_fields = std::make_shared<const DoneFields>(bool_fields(document, context.decls));
  context.scope = ExprScope().with_collections(context.collections).with_done_fields(context.done_fields);
  context.scope.names = &symbols.table();

  Memos memos = memoise(document, memo_candidates(document.nodes, context.scope), context.scope, symbols);
  context.uses_memo = !memos.renames.empty();
  context.body_decls = std::move(memos.declarations);
  context.scope = std::move(context.scope).with_renames(std::move(memos.renames));
  for (const std::string& root : busy_targets(document.nodes))
    if (symbols.resource(root)) context.busy.insert(root);

  const NameSet used = used_declarations(document);
  std::vector<const State*> states;
  for (const State& state : document.states)
    if (used.count(state.name)) states.push_back(&state);
  std::vector<const Resource*> resources;
  for (const Resource& resource : document.resources)
    if (used.count(resource.name)) resources.push_back(&resource);

  // The state hooks first, as the file has them: a gap in an initial value
  // is reported before the markup's.
  std::vector<std::string> hook_lines;
  {
    FirstByName<std::string> earlier;
    earlier.reserve(states.size());
    for (const State* state : states) {
      hook_lines.push_back(state_hook(*state, symbols, context.scope, earlier, notes));
      earlier.add(state->name);
    }
  }

  const TreeShape shape = tree_shape(document.nodes);
  const bool boundary = shape.raw_or_js;
  // Several roots, or a boundary, stand inside a wrapper one level deeper:
  // known before the markup is written, so it is written at that depth.
  context.markup.base = boundary || document.nodes.size() >= 2;
  context.markup.writer.reserve(markup_room(shape.nodes, budget));
  render_nodes(context, document.nodes, 2, context.scope);
  const std::string body = context.markup.writer.take();

  // Effects, after the markup: their warnings follow the rendering's.
  std::vector<std::string> effect_lines;
  for (const Effect& effect : document.effects) {
    ActionContext actions{document, symbols, notes, &context.domains, &context.decls};
    std::string statements;
    for (std::string_view action : effect.actions) {
      const std::string lowered = lower_react_action(actions, action, effect.span, context.scope);
      if (lowered.empty()) continue;
      if (!statements.empty()) statements += ' ';
      statements += lowered;
      statements += ';';
    }
    std::string deps;
    if (effect.on) deps = lower_expr(parse_expr(*effect.on), context.scope);
    effect_lines.push_back(concat({"  useEffect(() => { ", statements, " }, [", deps, "]);\n"}));
  }

  std::string out;
  out.reserve(4096);
  std::vector<std::pair<uint32_t, uint32_t>> line_map;
  LineIndex line_index;

  std::vector<std::string_view> hooks;
  if (!states.empty() || !resources.empty()) hooks.push_back("useState");
  if (!resources.empty()) hooks.push_back("useCallback");
  if (!resources.empty() || !document.effects.empty()) hooks.push_back("useEffect");
  if (context.uses_memo) hooks.push_back("useMemo");
  if (boundary) hooks.push_back("Component");
  if (!hooks.empty()) {
    out += "import { ";
    for (size_t i = 0; i < hooks.size(); ++i) {
      if (i) out += ", ";
      out += hooks[i];
    }
    out += " } from \"react\";\n\n";
    if (boundary) out += "import type { ReactNode } from \"react\";\n\n";
  }
  for (const auto& [module, names] : imports) {
    out += "import { ";
    bool first = true;
    for (const std::string& name : names) {
      if (!first) out += ", ";
      first = false;
      out += name;
    }
    out += " } from ";
    append_js_quote(out, module);
    out += ";\n\n";
  }

  for (const TypeDecl& type : document.types) {
    out += "type ";
    out += *symbols.type(type.name);
    out += " = { ";
    for (size_t i = 0; i < type.fields.size(); ++i) {
      if (i) out += "; ";
      append_property_key(out, type.fields[i].name);
      out += ": ";
      out += ts_type(type.fields[i].ty);
    }
    out += " };\n\n";
  }

  if (!resources.empty()) {
    out += retrying_text();
    out += cache_text();
  }
  if (boundary) out += boundary_text();
  for (const auto& constant : context.module_consts) {
    out += constant.second;
    out += "\n\n";
  }

  out += "export default function ";
  out += symbols.component();
  out += "() {\n";
  uint32_t line = line_index(out);
  for (size_t i = 0; i < states.size(); ++i) {
    if (states[i]->span.line) line_map.emplace_back(line, states[i]->span.line - 1);
    out += hook_lines[i];
    ++line;
  }
  RowTypes row_types(document);
  for (const Resource* resource : resources) {
    out += '\n';
    if (resource->span.line) line_map.emplace_back(line_index(out), resource->span.line - 1);
    out += resource_section(document, *resource, symbols, context.busy.count(resource->name) > 0, row_types);
  }
  for (const List<Text>* block : collect_js_blocks(document.nodes)) {
    out += '\n';
    for (std::string_view text : *block) {
      out += "  ";
      out += text;
      out += '\n';
    }
  }
  for (const std::string& declaration : context.body_decls) {
    out += '\n';
    out += declaration;
  }
  for (size_t i = 0; i < document.effects.size(); ++i) {
    out += '\n';
    if (document.effects[i].span.line)
      line_map.emplace_back(line_index(out), document.effects[i].span.line - 1);
    out += effect_lines[i];
  }

  out += "\n  return (\n";
  const size_t start = unicode::trim_start(body).empty() ? std::string::npos : 0;
  bool wrapped = false;
  if (start == std::string::npos) {
    out += "    <></>\n";
  } else if (boundary) {
    out += "    <VellBoundary>\n";
    wrapped = true;
  } else if (document.nodes.size() >= 2 || unicode::trim_start(body).front() != '<') {
    // A single root that is no one element (a condition, a repeater's
    // alternatives) is no expression to return on its own.
    out += "    <>\n";
    wrapped = true;
  }
  const uint32_t offset = line_index(out);
  // The body is most of the file: room for it and the closing lines at once.
  out.reserve(out.size() + body.size() + 2 * size_t{context.markup.lines()} + 64);
  if (start != std::string::npos) {
    if (wrapped && !context.markup.base)
      indent_body(out, body);
    else
      out += body;
    for (const auto& [generated, source] : context.markup.writer.marks())
      line_map.emplace_back(generated + offset, source - 1);
    if (wrapped) out += boundary ? "    </VellBoundary>\n" : "    </>\n";
  }
  out += "  );\n}\n";
  budget.fits(out.size());

  BackendOutput output;
  OutputFile file;
  file.path = concat({component_name(document), ".tsx"});
  file.contents = std::move(out);
  if (!line_map.empty()) file.line_map = std::move(line_map);
  output.files.push_back(std::move(file));
  output.diagnostics = std::move(notes);
  return output;
}

}  // namespace react

BackendOutput React::emit(const Document& document, OutputBudget& budget) const {
  return react::emit_component(document, budget, codegen_registry());
}

}  // namespace vell
