// The module: header, runtime texts when a resource is used, the class with
// its state, template, #update and #dispatch, the resource methods, and the
// registration. The template is rendered first, since what the class needs
// (listeners, #dispatch) depends on what it recorded.
#include "codegen/wc/wc.h"

#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "ast/first_by_name.h"
#include "codegen/escape.h"
#include "codegen/lib.h"
#include "codegen/names.h"
#include "codegen/runtime.h"
#include "codegen/tables.h"
#include "codegen/wc/actions.h"
#include "codegen/wc/bindings.h"
#include "codegen/wc/markup.h"
#include "codegen/wc/methods.h"
#include "syntax/unicode.h"

namespace vell {
namespace wc {
namespace {

// The members and locals the class writes itself; document names never take them.
constexpr std::string_view own_names[] = {"s", "el", "e", "type", "item", "body", "snapshot",
                                          "res", "err", "rows", "i", "row", "key"};

using Initial = std::pair<std::string, std::string>;  // (state, initial value)

// A state's initial value. One read from a binding may read only states
// written above it, whose initial values are known, the first of a name
// answering: anything else is reported and starts empty. They are kept
// hashed, as every state of a page may read one above it.
std::string initial_value(const State& state, WcBindings& bindings, const FirstByName<Initial>& earlier) {
  // A domain outranks the written initial value: with the domain all, done the state starts as
  // "all" whatever init holds.
  if (!state.domain.empty()) return js_quote(state.domain.front());
  const Value& init = state.init;
  switch (init.kind) {
    case Value::Kind::Str:
    case Value::Kind::Word:
      return js_quote(init.text);
    case Value::Kind::Number:
      return lower_number(init.number);
    case Value::Kind::Bool:
      return value_text(init);
    case Value::Kind::Flag:
      return "true";
    case Value::Kind::Binding: {
      const std::string_view name = unicode::trim(init.text);
      // What is found is the JavaScript already lowered for the earlier state, so chains resolve
      // without recursion: if b reads a and c reads b, all three get a's text.
      if (const Initial* earlier_one = earlier.find(name)) return earlier_one->second;
      report_gap(*bindings.notes, kBackend, state.span,
                 "the state `" + state.name + "` starts from `{" + init.text +
                     "}`, which reads no state declared above it; it starts empty");
      return "\"\"";
    }
  }
  return "\"\"";
}

// The rows a resource's URL reads, its "{path}" placeholders filled from the state.
std::string resource_url(const Resource& resource, const NameTable& names) {
  if (resource.url.find('{') == std::string::npos) return js_quote(resource.url);
  // Only the part before the first dot is a declared name and may be written differently in the
  // class; the rest is copied as it stands. A root the name table does not know gives nullopt,
  // which leaves that placeholder to append_url_template.
  const PathLowering lower = [&](std::string_view path) -> std::optional<std::string> {
    const size_t dot = path.find('.');
    const std::string_view root = path.substr(0, dot);
    if (!names.lookup(root)) return std::nullopt;
    std::string out = "this.#state.";
    out += names.written(root);
    if (dot != std::string_view::npos) out.append(path.substr(dot));
    return out;
  };
  std::string out = "`";
  append_url_template(out, resource.url, lower);
  out += '`';
  return out;
}

void write_load(std::string& out, const Resource& resource, std::string_view r, const NameTable& names) {
  const std::string rs(r);
  out += "  async " + rs + "List() {\n";
  out += "    this.#set({ " + rs + "Loading: true, " + rs + "Error: null });\n";
  out += "    try {\n";
  out += "      this.#set({ " + rs + ": await cached(" + resource_url(resource, names) + ") });\n";
  out += "    } catch (err) {\n";
  out += "      this.#set({ " + rs + "Error: err.message });\n";
  out += "    } finally {\n";
  out += "      this.#set({ " + rs + "Loading: false });\n";
  out += "    }\n";
  out += "  }\n\n";
}

// Writes one mutation as a method that shows the expected rows at once if the mutation is
// optimistic, sends the request, then reloads the list. If the request fails, the catch block
// stores the error and, for an optimistic mutation, puts the old rows back. The parameter item
// exists only when item_bound holds, so the row expressions and the URL below must test the same
// flag.
void write_mutation(std::string& out, const Resource& resource, const Mutation& mutation, std::string_view r) {
  const std::string rs(r);
  const bool bound = item_bound(mutation);
  // A mutation's name is any token: a method name that is no identifier is
  // written as a string, so the class still parses and keeps the name.
  out += "  async ";
  append_property_key(out, rs + capitalize(mutation.name));
  out += bound ? "(item, body) {\n" : "(body) {\n";
  // The words append and prepend are tested before the HTTP method; any other word picks its
  // change by method. A bound change finds its row by identity (row === item), so the caller must
  // pass the very object held in the state, not a copy. Without an item, DELETE empties the list
  // and other methods merge the body into every row.
  if (mutation.optimistic) {
    const std::string& word = *mutation.optimistic;
    std::string next;
    if (word == "append") {
      next = "[...snapshot, { id: `tmp-${Date.now()}`, ...body }]";
    } else if (word == "prepend") {
      next = "[{ id: `tmp-${Date.now()}`, ...body }, ...snapshot]";
    } else if (mutation.method == "DELETE") {
      next = bound ? "snapshot.filter((row) => row !== item)" : "[]";
    } else {
      next = bound ? "snapshot.map((row) => (row === item ? { ...row, ...body } : row))"
                   : "snapshot.map((row) => ({ ...row, ...body }))";
    }
    // The snapshot is declared outside the try block because the catch block reads it. Each
    // replacement is a new array, so the snapshot still holds the old rows when it is restored.
    out += "    const snapshot = this.#state." + rs + ";\n";
    out += "    this.#set({ " + rs + ": " + next + " });\n";
  }
  out += "    try {\n";
  out += "      const res = await retrying(";
  if (bound) {
    out += '`';
    out += url_template(mutation.url, "item.");
    out += '`';
  }
  else {
    append_js_quote(out, mutation.url);
  }
  out += ", {\n";
  out += "        method: ";
  append_js_quote(out, mutation.method);
  out += ",\n";
  out += "        headers: { \"content-type\": \"application/json\" },\n";
  out += "        body: JSON.stringify(body ?? {}),\n";
  out += "      });\n";
  // An answer such as 404 is thrown as "HTTP 404", so it reaches the same catch block, and the
  // same rollback, as a request that got no answer.
  out += "      if (!res.ok) throw new Error(`HTTP ${res.status}`);\n";
  // Invalidation has to come before the reload, or the list method could be answered from the
  // cache with rows from before the mutation. That method catches its own failures, so a failed
  // reload reports an error but does not bring the snapshot back.
  out += "      invalidate(" + js_quote(invalidation_prefix(resource.url)) + ");\n";
  out += "      await this." + rs + "List();\n";
  out += "    } catch (err) {\n";
  out += mutation.optimistic ? "      this.#set({ " + rs + ": snapshot, " + rs + "Error: err.message });\n"
                             : "      this.#set({ " + rs + "Error: err.message });\n";
  out += "    }\n";
  out += "  }\n\n";
}

}  // namespace
}  // namespace wc

// Works on code points, not bytes, so names outside ASCII are lowered whole. Every uppercase
// letter but a leading one gets a hyphen, runs included: HTMLView gives vell-h-t-m-l-view. The
// prefix also supplies the hyphen that a custom element name must contain.
std::string wc_tag_name(std::string_view page) {
  std::string out = "vell-";
  bool first = true;
  for (size_t i = 0; i < page.size();) {
    const unicode::Decoded d = unicode::decode(page, i);
    i += d.len;
    if (!first && unicode::is_uppercase(d.cp)) out += '-';
    out += unicode::to_lower_full(d.cp);
    first = false;
  }
  return out;
}

BackendOutput Wc::emit(const Document& document, OutputBudget& budget) const {
  using namespace wc;
  BackendOutput output;
  DiagnosticList& notes = output.diagnostics;
  const std::string page = component_name(document);
  const std::string tag = wc_tag_name(page);

  // The reserved names are the same for every page and are built once; the name table is new for
  // each call, so pages do not affect each other's names.
  static const ReservedNames reserved{js_runtime_names(), own_names};
  NameTable names(reserved);
  const Span page_span = document.page ? document.page->span : Span{};
  const std::string class_name = names.claim(page, NameKind::Value, notes, kBackend, page_span);
  for (const State& state : document.states) names.claim(state.name, NameKind::Value, notes, kBackend, state.span);
  for (const Resource& resource : document.resources)
    names.claim(resource.name, NameKind::Value, notes, kBackend, resource.span);

  // Names are claimed for all declarations, but only the used ones get state fields and methods.
  // Both lists keep document order, which initial_value depends on.
  const NameSet used = used_declarations(document);
  std::vector<const State*> states;
  for (const State& state : document.states)
    if (used.contains(state.name)) states.push_back(&state);
  std::vector<const Resource*> resources;
  for (const Resource& resource : document.resources)
    if (used.contains(resource.name)) resources.push_back(&resource);

  // Held for the whole emit: the effects' actions are lowered after the
  // markup, and each of their calls asks for its resource.
  const DeclIndex decls(document);
  // Holds pointers to locals of this call, so it must not outlive it. Rendering the markup fills
  // its handler, field and list records, which decide further down what the class contains.
  WcBindings bindings;
  bindings.decls = &decls;
  for (const Resource& resource : document.resources) bindings.resource_names.emplace_back(resource.name);
  bindings.done_fields = std::make_shared<const DoneFields>(bool_fields(document, decls));
  bindings.document = &document;
  bindings.names = &names;
  bindings.notes = &notes;
  ExprScope scope = ExprScope().with_collections(bindings.resource_names).with_done_fields(bindings.done_fields);
  scope.state_prefix = "this.#state.";
  scope.names = &names;

  std::string markup;
  render_wc_nodes(bindings, document.nodes, 3, scope, budget, markup);

  std::string out;
  out.reserve(markup.size() * 2 + 4096);
  out += "// Generated by the VELL compiler. A framework-free custom element: load it with\n";
  out += "// `<script type=\"module\" src=\"./";
  append_line_comment(out, page);
  out += ".js\"></script>` and use `<" + tag + "></" + tag + ">`.\n";
  out += "//\n";
  out += "// No shadow DOM: the classes below are global utility classes, and a shadow root would\n";
  out += "// isolate the document's stylesheet from them — rendering this unstyled while looking fine.\n";
  // The resource methods call retrying, cached and invalidate; a page that uses no resource has no
  // such calls and goes without these texts.
  if (!resources.empty()) {
    out += js_retrying_text();
    out += '\n';
    out += js_cache_text();
  }
  out += "class " + class_name + " extends HTMLElement {\n";
  out += "  #state = {\n";
  // A deque, as the table borrows the pairs it keeps.
  std::deque<Initial> initials;
  FirstByName<Initial> first_initials;
  first_initials.reserve(states.size());
  for (const State* state : states) {
    const std::string key(names.written(state->name));
    // The value is worked out before the state itself is added, so a state that reads its own name
    // finds nothing and is reported.
    std::string value = initial_value(*state, bindings, first_initials);
    out += "    " + key + ": " + value + ",\n";
    first_initials.add(initials.emplace_back(state->name, std::move(value)));
  }
  for (const Resource* resource : resources) {
    const std::string r(names.written(resource->name));
    // Loading starts as true because connectedCallback requests the rows right away; the first
    // paint then shows loading rather than an empty list.
    out += "    " + r + ": [], " + r + "Loading: true, " + r + "Error: null,\n";
  }
  out += "  };\n\n";
  out += "  #painted = false;\n\n";
  if (!bindings.handlers.empty()) out += "  #rows = {};\n\n";
  out += "  connectedCallback() {\n";
  // The browser calls connectedCallback again whenever the element is moved or reinserted. Without
  // this guard the markup would be rebuilt and the listeners added twice.
  out += "    if (this.#painted) return;\n";
  out += "    this.#painted = true;\n";
  out += "    this.innerHTML = `\n";
  append_template_text(out, markup);
  out += "  `;\n";
  // The same flag decides the listeners here and the #dispatch method below. They must agree,
  // since a class that calls a private method it does not declare fails to parse.
  const bool dispatches = !bindings.handlers.empty() || !bindings.field_bindings.empty();
  if (dispatches) {
    out += "    for (const type of [\"click\", \"input\", \"change\", \"submit\"]) {\n";
    out += "      this.addEventListener(type, (e) => this.#dispatch(type, e));\n";
    out += "    }\n";
  }
  // Start values can be set only after innerHTML has created the fields. The braces give each
  // field its own el, so several can follow one another in one method.
  for (const WcFieldBinding& field : bindings.field_bindings) {
    if (field.checkbox) continue;
    out += "    { const el = this.#el(" + std::to_string(field.element) + "); if (el) el.value = this.#state[";
    append_js_quote(out, field.state);
    out += "]; }\n";
  }
  for (const Resource* resource : resources) out += "    this." + std::string(names.written(resource->name)) + "List();\n";
  // An async method runs up to its first await at once, so the list calls above have already
  // repainted; this call covers pages without resources.
  out += "    this.#update();\n";
  for (const Effect& effect : document.effects) {
    if (effect.on) {
      report_gap(notes, kBackend, effect.span,
                 "an effect on `" + *effect.on + "` runs when its trigger changes, which this backend does not yet watch");
      continue;
    }
    for (std::string_view action : effect.actions) {
      const std::string statement = lower_wc_action(bindings, action, scope, std::nullopt, effect.span);
      if (!statement.empty()) out += "    " + statement + "\n";
    }
  }
  out += "  }\n\n";
  out += "  #el(id) {\n";
  out += "    return this.querySelector(`[data-g-id=\"${id}\"]`);\n";
  out += "  }\n\n";
  out += "  #set(patch) {\n";
  out += "    Object.assign(this.#state, patch);\n";
  out += "    this.#update();\n";
  out += "  }\n\n";
  if (!bindings.list_bindings.empty()) {
    // Row data comes from a server: every text of it is escaped before it
    // reaches innerHTML.
    out += "  #html(value) {\n";
    // Null and undefined become empty text, while 0 and false are kept. The five characters become
    // numeric references: a<b gives a&#60;b.
    out += "    return String(value ?? \"\").replace(/[&<>\"']/g, (c) => `&#${c.charCodeAt(0)};`);\n";
    out += "  }\n\n";
  }
  out += write_wc_update(bindings);
  if (dispatches) out += write_wc_dispatch(bindings);
  for (const Resource* resource : resources) {
    const std::string_view r = names.written(resource->name);
    write_load(out, *resource, r, names);
    for (const Mutation& mutation : resource->mutations) write_mutation(out, *resource, mutation, r);
  }
  out += "}\n\n";
  out += "customElements.define(";
  append_js_quote(out, tag);
  out += ", " + class_name + ");\n";
  out += "export default " + class_name + ";\n";
  budget.fits(out.size());
  output.files.push_back(OutputFile{page + ".js", std::move(out), std::nullopt});
  return output;
}

}  // namespace vell
