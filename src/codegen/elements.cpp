// What every code generator agrees on about a tag: its HTML element and the
// fixed accessibility and type attributes that come with it.
#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "ast/walk.h"
#include "codegen/lib.h"
#include "registry/tag_index.h"

namespace vell {

namespace {

// Tags missing here, such as tabs, have no element unless the registry gives one. The array size
// must equal the number of rows: a larger one would end in empty pairs and give the empty tag an
// element.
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

// The text of a Str or Word value; none for any other kind or no attribute.
std::optional<std::string_view> text_of(const Value* value) {
  // The view borrows the value's text, so it must not be used after the node is gone. Empty text
  // still counts as a value.
  if (value && (value->kind == Value::Kind::Str || value->kind == Value::Kind::Word))
    return std::string_view(value->text);
  return std::nullopt;
}

// Both letters are matched in either case, so onclick, onClick and ONLOAD are all caught. The
// prefix alone decides, with no list of events.
bool starts_with_on(std::string_view name) {
  return name.size() >= 2 && (name[0] == 'o' || name[0] == 'O') && (name[1] == 'n' || name[1] == 'N');
}

// Column 0 is the lookup key, compared with exact case. A name without a row is spelled alike for
// all three targets.
constexpr std::array<std::array<std::string_view, 3>, 4> spellings{{
    // HTML, JSX, DOM
    {"class", "className", "className"},
    {"for", "htmlFor", "htmlFor"},
    {"readonly", "readOnly", "readOnly"},
    {"tabindex", "tabIndex", "tabIndex"},
}};

// What the writers ask of a tag for every node and attribute: its entry in
// the vocabulary and its element, found with one hash instead of a search of
// the vocabulary's ordered map and then of the element table.
struct TagFacts {
  // Null for a tag that is in the element table but not in the registry.
  const ComponentDef* def = nullptr;
  std::optional<std::string_view> element;
};

// Null for a tag in neither source. The result points into a static table that does not change
// once built, so it may be kept.
const TagFacts* tag_facts(std::string_view tag) {
  using Table = std::unordered_map<std::string_view, TagFacts, TagHash>;
  // Built on the first call. Its keys and def pointers refer into the registry's components, which
  // must therefore stay in place afterwards.
  static const Table facts = [] {
    Table out;
    // The table goes in first so that a registry definition with its own element can overwrite the
    // row below.
    for (const auto& [name, element] : element_table) out[name].element = element;
    for (const auto& [name, def] : codegen_registry().components) {
      TagFacts& entry = out[name];
      entry.def = &def;
      // A definition without an element leaves the table's one standing, or none if the tag has no
      // row.
      if (def.element) entry.element = *def.element;
    }
    return out;
  }();
  const auto found = facts.find(tag);
  return found == facts.end() ? nullptr : &found->second;
}

}  // namespace

// Answers from the element table alone; an element set by a registry definition shows up in
// ElementAttrs, not here.
std::optional<std::string_view> html_element(std::string_view tag) {
  // Asked once per rendered element: hashed, not scanned.
  static const std::unordered_map<std::string_view, std::string_view, TagHash> elements(element_table.begin(),
                                                                                        element_table.end());
  if (auto found = elements.find(tag); found != elements.end()) return found->second;
  return std::nullopt;
}

// Attributes are added in the order they are to be written, and tests compare them in that order.
ElementAttrs::ElementAttrs(std::string_view tag, const Node& node) {
  const TagFacts* facts = tag_facts(tag);
  // Without an element there is nothing to attach to, so both the element and the attributes stay
  // empty.
  if (!facts || !facts->element) return;
  element = facts->element;

  // An authored type the tag accepts takes the fixed one's place.
  const bool authored_type = find_attr(node, "type") != nullptr && accepted_attribute(tag, "type");
  // The element is already set here, so a button with an authored type keeps its element and just
  // gets no fixed type.
  if (tag == "btn") {
    if (authored_type) return;
    bool primary = false;
    for (const Arg& arg : node.args)
      if (arg.kind == Arg::Kind::Modifier && arg.text == "primary") primary = true;
    // HTML treats a button without a type as a submit button, so one is written in either case. A
    // primary button with no actions submits; the same button with the action save becomes a plain
    // button.
    add("type", primary && node.actions.empty() ? "submit" : "button");
  } else if (tag == "check") {
    add("type", "checkbox");
  } else if (tag == "toggle") {
    add("type", "checkbox");
    add("role", "switch");
  } else if (tag == "input") {
    // A kind that is not literal text, such as a binding or a number, falls back to text.
    add("type", text_of(find_attr(node, "kind")).value_or("text"));
  } else if (tag == "img") {
    add("src", text_of(find_attr(node, "src")).value_or(""));
    // An empty alt counts as given and blocks the fallback to aria. A bound alt is not text, so
    // aria is tried next.
    auto alt = text_of(find_attr(node, "alt"));
    if (!alt) alt = text_of(find_attr(node, "aria"));
    add("alt", alt.value_or(""));
  } else if (tag == "link") {
    // A route wins over an anchor even when the anchor is written first.
    if (const Arg* route = first_arg(node, Arg::Kind::Route)) {
      add("href", route->text);
    } else if (const Arg* anchor = first_arg(node, Arg::Kind::Anchor)) {
      // The joined text is kept in a member so that it lasts as long as this object: the anchor
      // top gives #top.
      room_.append(1, '#').append(anchor->text);
      add("href", room_);
    } else {
      room_ = default_href();
      add("href", room_);
    }
  } else if (tag == "menu") {
    add("role", "menu");
  } else if (tag == "alert") {
    add("role", "alert");
  } else if (tag == "toast") {
    add("role", "status");
    add("aria-live", "polite");
  } else if (tag == "toolbar") {
    add("role", "toolbar");
  } else if (tag == "modal" || tag == "drawer") {
    add("role", "dialog");
    add("aria-modal", "true");
    const Arg* title = first_arg(node, Arg::Kind::Literal);
    // The default applies only when there is no literal; an empty literal gives an empty label.
    add("aria-label", title ? std::string_view(title->text) : "Dialog");
  } else if (tag == "breadcrumb") {
    add("aria-label", "Breadcrumb");
  } else if (tag == "pagination") {
    add("aria-label", "Pagination");
  }
}

std::optional<std::string> written_label_text(const Node& node) {
  // An aria attribute of any kind, even a bound one, rules out a written label.
  if (find_attr(node, "aria")) return std::nullopt;
  const bool control = tag_is(node, "check") || tag_is(node, "toggle");
  // Unset means no literal was seen, which differs from one empty literal and lets the node's text
  // step in below.
  std::optional<std::string> label;
  if (control) {
    for (const Arg& arg : node.args) {
      if (arg.kind != Arg::Kind::Literal) continue;
      if (label)
        *label += ' ';
      else
        label.emplace();
      *label += arg.text;
    }
  }
  // The literals of an input or select are not read as a label, so for them only the node's text
  // counts.
  if (!label && node.text && (control || tag_is(node, "input") || tag_is(node, "select"))) label = *node.text;
  return label;
}

// Handler names are refused before the registry is asked, so no definition can let one through. An
// unknown tag passes a null definition, which still allows names such as title.
bool accepted_attribute(std::string_view tag, std::string_view name) {
  if (starts_with_on(name)) return false;
  const TagFacts* facts = tag_facts(tag);
  return def_allows_attr(facts ? facts->def : nullptr, name);
}

// The result may be the caller's own view, so it must not outlive name.
std::string_view attribute_spelling(std::string_view name, AttrTarget target) {
  if (target == AttrTarget::Html) return name;
  for (const auto& row : spellings)
    if (row[0] == name) return row[target == AttrTarget::Jsx ? 1 : 2];
  return name;
}

// Names are matched with exact case and not checked against a tag, so an unknown name counts as
// text.
bool takes_text(std::string_view name) {
  // Numbers (min, max, value of a progress) and the boolean attributes keep
  // their own types; every other attribute a tag accepts is text.
  constexpr std::string_view typed[] = {"min", "max", "value", "hidden", "disabled",
                                        "readonly", "required", "open"};
  for (std::string_view t : typed)
    if (t == name) return false;
  return true;
}

// The pointers lead into the given nodes, which must outlive the result and stay unmodified. A js
// node comes before any js nested in it.
std::vector<const List<Text>*> collect_js_blocks(std::span<const Node> nodes) {
  std::vector<const List<Text>*> out;
  walk_preorder(nodes, [&](const Node& node) {
    if (tag_is(node, "js")) out.push_back(&node.lines);
  });
  return out;
}

}  // namespace vell
