// What every code generator agrees on about a tag: its HTML element and the
// fixed accessibility and type attributes that come with it.
#include <array>
#include <unordered_map>
#include <utility>

#include "codegen/lib.h"
#include "syntax/unicode.h"

namespace vell {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 45> element_table{{
    {"row", "div"},       {"col", "div"},          {"card", "div"},         {"grid", "div"},
    {"alert", "div"},     {"modal", "div"},        {"toast", "div"},        {"drawer", "div"},
    {"toolbar", "div"},   {"skeleton", "div"},     {"p", "p"},              {"head", "p"},
    {"note", "p"},        {"empty", "p"},          {"metric", "p"},         {"text", "span"},
    {"badge", "span"},    {"avatar", "span"},      {"nav", "nav"},          {"breadcrumb", "nav"},
    {"pagination", "nav"}, {"check", "input"},     {"input", "input"},      {"toggle", "input"},
    {"h1", "h1"},         {"h", "h2"},             {"h2", "h2"},            {"h3", "h3"},
    {"btn", "button"},    {"link", "a"},           {"hero", "header"},      {"sidebar", "aside"},
    {"divider", "hr"},    {"step", "li"},          {"menu", "ul"},          {"stepper", "ol"},
    {"stat", "dl"},       {"img", "img"},          {"form", "form"},        {"label", "label"},
    {"select", "select"}, {"option", "option"},    {"footer", "footer"},    {"section", "section"},
    {"progress", "progress"},
}};

const Value* first_attr(const Node& node, std::string_view name) {
  for (const Attr& attr : node.attrs)
    if (attr.name == name) return &attr.value;
  return nullptr;
}

// The text of a Str or Word value; none for any other kind or no attribute.
std::optional<std::string_view> text_of(const Value* value) {
  if (value && (value->kind == Value::Kind::Str || value->kind == Value::Kind::Word))
    return std::string_view(value->text);
  return std::nullopt;
}

const Arg* first_arg(const Node& node, Arg::Kind kind) {
  for (const Arg& arg : node.args)
    if (arg.kind == kind) return &arg;
  return nullptr;
}

// A value taken from the node: its double quotes become &quot; first, so the
// written attribute never holds an escaped quote that HTML or JSX would read
// as the end of the value.
std::string node_attr(std::string_view name, std::string_view value) {
  std::string v;
  v.reserve(value.size());
  for (char c : value) {
    if (c == '"')
      v += "&quot;";
    else
      v += c;
  }
  std::string out(name);
  out += '=';
  out += unicode::debug_quote(v);
  return out;
}

std::string fixed_attr(std::string_view name, std::string_view value) {
  std::string out(name);
  out += "=\"";
  out += value;
  out += '"';
  return out;
}

}  // namespace

std::optional<std::string_view> html_element(std::string_view tag) {
  // Asked once per rendered element: hashed, not scanned.
  static const std::unordered_map<std::string_view, std::string_view> elements(element_table.begin(),
                                                                               element_table.end());
  if (auto found = elements.find(tag); found != elements.end()) return found->second;
  return std::nullopt;
}

ElementAttrs element_attrs(std::string_view tag, const Node& node) {
  ElementAttrs out;
  const ComponentDef* def = codegen_registry().get(tag);
  if (def && def->element) {
    out.element = *def->element;
  } else if (auto element = html_element(tag)) {
    out.element = std::string(*element);
  }
  if (!out.element) return out;

  auto& attrs = out.attributes;
  if (tag == "btn") {
    bool primary = false;
    for (const Arg& arg : node.args)
      if (arg.kind == Arg::Kind::Modifier && arg.text == "primary") primary = true;
    attrs.push_back(fixed_attr("type", primary && node.actions.empty() ? "submit" : "button"));
  } else if (tag == "check") {
    attrs.push_back(fixed_attr("type", "checkbox"));
  } else if (tag == "toggle") {
    attrs.push_back(fixed_attr("type", "checkbox"));
    attrs.push_back(fixed_attr("role", "switch"));
  } else if (tag == "input") {
    attrs.push_back(node_attr("type", text_of(first_attr(node, "kind")).value_or("text")));
  } else if (tag == "img") {
    attrs.push_back(node_attr("src", text_of(first_attr(node, "src")).value_or("")));
    auto alt = text_of(first_attr(node, "alt"));
    if (!alt) alt = text_of(first_attr(node, "aria"));
    attrs.push_back(node_attr("alt", alt.value_or("")));
  } else if (tag == "link") {
    if (const Arg* route = first_arg(node, Arg::Kind::Route)) {
      attrs.push_back(node_attr("href", route->text));
    } else if (const Arg* anchor = first_arg(node, Arg::Kind::Anchor)) {
      attrs.push_back(node_attr("href", "#" + anchor->text));
    } else {
      attrs.push_back(node_attr("href", default_href()));
    }
  } else if (tag == "menu") {
    attrs.push_back(fixed_attr("role", "menu"));
  } else if (tag == "alert") {
    attrs.push_back(fixed_attr("role", "alert"));
  } else if (tag == "toast") {
    attrs.push_back(fixed_attr("role", "status"));
    attrs.push_back(fixed_attr("aria-live", "polite"));
  } else if (tag == "toolbar") {
    attrs.push_back(fixed_attr("role", "toolbar"));
  } else if (tag == "modal" || tag == "drawer") {
    attrs.push_back(fixed_attr("role", "dialog"));
    attrs.push_back(fixed_attr("aria-modal", "true"));
    const Arg* title = first_arg(node, Arg::Kind::Literal);
    attrs.push_back(node_attr("aria-label", title ? std::string_view(title->text) : "Dialog"));
  } else if (tag == "breadcrumb") {
    attrs.push_back(fixed_attr("aria-label", "Breadcrumb"));
  } else if (tag == "pagination") {
    attrs.push_back(fixed_attr("aria-label", "Pagination"));
  }
  return out;
}

std::vector<const std::vector<std::string>*> collect_js_blocks(const std::vector<Node>& nodes) {
  // An explicit stack: nesting depth comes from the source's indentation.
  std::vector<const std::vector<std::string>*> out;
  std::vector<const Node*> stack;
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const Node* node = stack.back();
    stack.pop_back();
    if (node->tag == "js") out.push_back(&node->lines);
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
      stack.push_back(&*it);
  }
  return out;
}

}  // namespace vell
