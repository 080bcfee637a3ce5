/*
 * Lowers a page's node tree into a flat list of components and intents, then writes it as one JSON
 * object. lower_tree walks the tree, lower turns one node into a Component and appends its actions
 * to the shared Payload, and write_component prints each entry. A parent's child ids are added as
 * the walk meets the children, so the walk must finish before printing starts. The payload holds
 * views and pointers into the document and the class cache, so both must outlive it.
 */
#include "codegen/data/a2ui.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "codegen/data/pretty.h"
#include "codegen/data/preview.h"
#include "codegen/lib.h"
#include "codegen/theme.h"
#include "syntax/unicode.h"

namespace vell {
namespace {

constexpr std::string_view raw_gap = "a `raw` block is host markup, and a component payload has nowhere to put it";
constexpr std::string_view js_gap =
    "a `js` block cannot be represented: A2UI is declarative by design, so a host never receives executable code";

// When `value` is set it is what gets printed and `text` is ignored; `route`, `anchor` and
// `source` have no Value and use `text`.
struct Property {
  std::string_view name;
  const Value* value = nullptr;  // the attribute's value; else `text`
  std::string_view text;
  bool bound = false;
};

// lower fills in everything but `children`, which lower_tree adds later. Empty parts are left out
// of the JSON, except `element`, which is written as null. write_component relies on lower having
// set `lines`.
struct Component {
  std::string id;
  std::string_view type;
  std::optional<std::string_view> element;
  std::string_view classes;  // kept by the emit's class cache
  std::optional<std::string_view> text;
  std::optional<std::string_view> bind;
  std::vector<Property> properties;
  std::vector<std::string_view> modifiers;
  std::optional<std::string_view> visible_when;
  std::vector<std::string> children;
  const List<Text>* lines = nullptr;
  std::vector<std::string> intents;
};

struct Intent {
  std::string id;
  std::string_view on;
  std::vector<std::string_view> statements;
};

struct Payload {
  std::vector<std::string> roots;
  std::vector<Component> components;
  std::vector<Intent> intents;
};

// "n0", "i12": a letter and a decimal count.
std::string numbered(char letter, uint64_t n) {
  // The longest 64-bit count has 20 digits, so with the letter it takes 21 of the 24 bytes and
  // to_chars cannot run out of room.
  char buf[24];
  buf[0] = letter;
  char* end = std::to_chars(buf + 1, buf + sizeof buf, n).ptr;
  return std::string(buf, static_cast<size_t>(end - buf));
}

std::string_view intent_event(std::string_view tag) {
  if (tag == "form") return "submit";
  if (tag == "toggle" || tag == "select" || tag == "check" || tag == "input") return "change";
  return "activate";
}

std::vector<std::string_view> statements(std::string_view action) {
  std::vector<std::string_view> out;
  while (true) {
    const size_t semi = action.find(';');
    const std::string_view piece = unicode::trim(action.substr(0, semi));
    if (!piece.empty()) out.push_back(piece);
    if (semi == std::string_view::npos) break;
    action.remove_prefix(semi + 1);
  }
  return out;
}

Component lower(const Node& node, uint64_t number, Payload& payload, ClassCache& classes) {
  Component c;
  c.id = numbered('n', number);
  for (const Attr& attr : node.attrs) {
    // An `if` bound to a name becomes the component's visibility condition; an `if` with another
    // kind of value stays an ordinary property. Should a node carry two bound ones, the later
    // replaces the earlier.
    if (attr.name == "if" && attr.value.kind == Value::Kind::Binding) {
      c.visible_when = attr.value.text;
    } else {
      c.properties.push_back({attr.name, &attr.value, {}, false});
    }
  }
  const Arg* literal = first_arg(node, Arg::Kind::Literal);
  // The literal of a `list` or `table` names where its rows come from, so it is marked bound
  // although it is plain text.
  if (literal && (node.tag == "list" || node.tag == "table"))
    c.properties.push_back({"source", nullptr, literal->text, true});
  if (const Arg* route = first_arg(node, Arg::Kind::Route))
    c.properties.push_back({"route", nullptr, route->text, false});
  if (const Arg* anchor = first_arg(node, Arg::Kind::Anchor))
    c.properties.push_back({"anchor", nullptr, anchor->text, false});
  for (std::string_view action : node.actions) {
    // The size before the push is the next free number, so intents count through the whole page:
    // if one node has two actions and the next has one, they get i0, i1 and i2. The id is copied
    // to the component before the intent is moved away.
    Intent intent{numbered('i', payload.intents.size()), intent_event(node.tag), statements(action)};
    c.intents.push_back(intent.id);
    payload.intents.push_back(std::move(intent));
  }
  c.modifiers = modifier_words(node);
  c.type = node.tag;
  c.element = html_element(node.tag);
  c.classes = classes.tag_classes(node.tag, node);
  // The node's own text wins over a literal. A literal on a tag for which binds_literal holds is a
  // name, not wording, so it goes to `bind` below instead of being shown as text.
  if (node.text) {
    c.text = *node.text;
  } else if (literal && !data::binds_literal(node.tag)) {
    c.text = literal->text;
  }
  // An explicit binding argument takes precedence over a literal that would bind.
  if (const Arg* binding = first_arg(node, Arg::Kind::Binding)) {
    c.bind = binding->text;
  } else if (literal && data::binds_literal(node.tag)) {
    c.bind = literal->text;
  }
  c.lines = &node.lines;
  return c;
}

// Pre-order from an explicit stack: a component is numbered and listed
// before everything below it.
Payload lower_tree(std::span<const Node> roots, DiagnosticList& notes, ClassCache& classes) {
  constexpr size_t no_parent = static_cast<size_t>(-1);
  // One sibling list in progress: `next` is the node to visit when the walk returns to it, and
  // `parent` is an index into payload.components. An index survives the growth of that vector,
  // where a pointer would not.
  struct Frame {
    std::span<const Node> nodes;
    size_t next;
    size_t parent;
  };
  Payload payload;
  uint64_t counter = 0;
  std::vector<Frame> stack{{roots, 0, no_parent}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.nodes.size()) {
      stack.pop_back();
      continue;
    }
    const Node& node = frame.nodes[frame.next++];
    const size_t parent = frame.parent;
    // A `raw` or `js` block is reported and dropped with whatever is below it. It takes no number,
    // so a component's number stays equal to its index in the list.
    if (data::is_block(node.tag)) {
      report_gap_str(notes, "a2ui", node.span, node.tag == "raw" ? raw_gap : js_gap);
      continue;
    }
    // A root with two children, the first of which has a child of its own, gives n0, n1, n2 and
    // n3, and n0 lists n1 and n3. The id must be handed to the parent before the component is
    // moved into the list.
    Component component = lower(node, counter++, payload, classes);
    (parent == no_parent ? payload.roots : payload.components[parent].children).push_back(component.id);
    payload.components.push_back(std::move(component));
    // This push may reallocate the stack and leave `frame` dangling, so `next` was advanced and
    // `parent` copied beforehand.
    stack.push_back({node.children, 0, payload.components.size() - 1});
  }
  return payload;
}

void write_component(data::PrettyJson& out, const Component& c) {
  out.begin_object();
  out.key("id");
  out.string(c.id);
  out.key("type");
  out.string(c.type);
  out.key("element");
  if (c.element) {
    out.string(*c.element);
  } else {
    out.null();
  }
  if (!c.classes.empty()) {
    out.key("class");
    out.string(c.classes);
  }
  if (c.text) {
    out.key("text");
    out.string(*c.text);
  }
  if (c.bind) {
    out.key("bind");
    out.string(*c.bind);
  }
  if (!c.properties.empty()) {
    out.key("properties");
    out.begin_array();
    for (const Property& p : c.properties) {
      out.begin_object();
      out.key("name");
      out.string(p.name);
      out.key("value");
      if (p.value) {
        out.value(*p.value);
      } else {
        out.string(p.text);
      }
      out.key("bound");
      // `source` carries its own flag; an attribute counts as bound when its value is a Binding.
      // The null test covers properties that have only text.
      out.boolean(p.bound || (p.value && p.value->kind == Value::Kind::Binding));
      out.end_object();
    }
    out.end_array();
  }
  if (!c.modifiers.empty()) {
    out.key("modifiers");
    out.begin_array();
    for (std::string_view m : c.modifiers) out.string(m);
    out.end_array();
  }
  if (c.visible_when) {
    out.key("visible_when");
    out.string(*c.visible_when);
  }
  if (!c.children.empty()) {
    out.key("children");
    out.strings(c.children);
  }
  if (!c.lines->empty()) {
    out.key("lines");
    out.strings(*c.lines);
  }
  if (!c.intents.empty()) {
    out.key("intents");
    out.strings(c.intents);
  }
  out.end_object();
}

}  // namespace

BackendOutput A2ui::emit(const Document& document, OutputBudget& budget) const {
  BackendOutput output;
  const std::string page = component_name(document);
  ClassCache classes;
  const Payload payload = lower_tree(document.nodes, output.diagnostics, classes);

  // A page has thousands of components of a few dozen types: only the
  // distinct ones are sorted.
  std::vector<std::string_view> catalog;
  {
    std::unordered_set<std::string_view> seen;
    for (const Component& c : payload.components) {
      if (seen.insert(c.type).second) catalog.push_back(c.type);
    }
  }
  // Sorting makes the catalog independent of the order in which types first appear on the page.
  std::sort(catalog.begin(), catalog.end());

  data::PrettyJson out;
  out.begin_object();
  out.key("format");
  out.string("a2ui-shaped");
  out.key("version");
  out.string("0.1");
  out.key("page");
  out.string(page);
  out.key("catalog");
  out.begin_array();
  for (std::string_view type : catalog) out.string(type);
  out.end_array();
  out.key("roots");
  out.strings(payload.roots);
  out.key("components");
  out.begin_array();
  for (const Component& c : payload.components) {
    write_component(out, c);
    // Asked after each whole component, so leaving the loop here still lets the array and the
    // outer object close properly.
    if (!budget.fits(out.plain_size())) break;
  }
  out.end_array();

  // `state`, `data` and `intents` are left out when the page has none, whereas `catalog`, `roots`
  // and `components` are written even when empty.
  if (!document.states.empty()) {
    out.key("state");
    out.begin_array();
    for (const State& state : document.states) {
      out.begin_object();
      out.key("name");
      out.string(state.name);
      out.key("initial");
      out.value(state.init);
      if (!state.domain.empty()) {
        out.key("domain");
        out.strings(state.domain);
      }
      out.end_object();
    }
    out.end_array();
  }
  if (!document.resources.empty()) {
    out.key("data");
    out.begin_array();
    for (const Resource& resource : document.resources) {
      out.begin_object();
      out.key("name");
      out.string(resource.name);
      out.key("type");
      out.string(resource.ty);
      out.key("method");
      out.string(resource.method);
      out.key("url");
      out.string(resource.url);
      if (!resource.mutations.empty()) {
        out.key("mutations");
        out.begin_array();
        for (const Mutation& mutation : resource.mutations) {
          out.begin_object();
          out.key("name");
          out.string(mutation.name);
          out.key("method");
          out.string(mutation.method);
          out.key("url");
          out.string(mutation.url);
          if (!mutation.body.empty()) {
            out.key("body");
            out.strings(mutation.body);
          }
          if (mutation.optimistic) {
            out.key("optimistic");
            out.string(*mutation.optimistic);
          }
          out.end_object();
        }
        out.end_array();
      }
      out.end_object();
    }
    out.end_array();
  }
  if (!payload.intents.empty()) {
    out.key("intents");
    out.begin_array();
    // Each intent is written in full once, here; components refer to it by id.
    for (const Intent& intent : payload.intents) {
      out.begin_object();
      out.key("id");
      out.string(intent.id);
      out.key("on");
      out.string(intent.on);
      out.key("statements");
      out.begin_array();
      for (std::string_view s : intent.statements) out.string(s);
      out.end_array();
      out.end_object();
    }
    out.end_array();
  }
  out.end_object();
  std::string contents = out.take("\n");
  output.files.push_back(OutputFile{page + ".a2ui.json", std::move(contents), std::nullopt});
  return output;
}

}  // namespace vell
