// Static markup for one element. Whatever needs a runtime is left out,
// replaced by a placeholder, rendered inert or rendered in its initial state,
// and each such gap gets one warning at the node's span.
#include "codegen/html/nodes.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "codegen/escape.h"
#include "codegen/lib.h"
#include "codegen/raw_markup.h"
#include "codegen/tables.h"
#include "codegen/theme.h"
#include "syntax/unicode.h"

namespace vell {
namespace {

using namespace std::string_view_literals;

void indent(std::string& out, size_t depth) { out.append(2 * depth, ' '); }

void gap(HtmlContext& context, const Node& node, std::initializer_list<std::string_view> message) {
  report_gap_parts(context.diagnostics, "html", node.span, message);
}

void action_warning(HtmlContext& context, const Node& node) {
  if (node.actions.empty() || node.tag == "btn") return;
  gap(context, node, {"`", node.tag, "` has an action, which needs a runtime the `html` backend has not"});
}

// The id the analysis checked, or a bound one settled at build time; an id
// that is empty or holds white space is never written.
void write_id(HtmlContext& context, const Node& node, std::string& out) {
  std::optional<std::string> id;
  const Attr* attr = first_attr(node, "id");
  // Nearly every element has neither source of an id.
  if (attr == nullptr && first_arg(node, Arg::Kind::Anchor) == nullptr) return;
  if (attr != nullptr && attr->value.kind == Value::Kind::Binding) {
    id = html_attr_value(context, node, "id");
    if (id && !usable_id(*id)) id.reset();
  }
  if (!id) id = declared_id(node);
  if (!id) return;
  out += " id="sv;
  append_html_attr(out, *id);
}

// A title is an h3 unless that would skip a level after the last heading.
int title_level(HtmlContext& context) {
  const int level = context.last_heading == 0 ? 3 : std::min(3, context.last_heading + 1);
  context.last_heading = level;
  return level;
}

// Writes the title heading and gives its level.
int write_title(HtmlContext& context, std::string_view text, std::string& out) {
  const int level = title_level(context);
  const char digit = static_cast<char>('0' + level);
  out += "<h"sv;
  out += digit;
  out += " class=\"font-medium\">"sv;
  append_html_text(out, text);
  out += "</h"sv;
  out += digit;
  out += '>';
  return level;
}

// After a titled container the outline is back at its parent's level, so
// that the next sibling's title gets the same level and not one deeper.
void end_titled(HtmlContext& context, int title_level) {
  if (title_level > 0) context.last_heading = title_level - 1;
}

// --- if= ---------------------------------------------------------------------

enum class Shown : uint8_t { Yes, Hidden, Undecided };

bool is_plain_name(std::string_view name) {
  if (name.empty()) return false;
  size_t i = 0;
  while (i < name.size()) {
    const unicode::Decoded d = unicode::decode(name, i);
    if (d.cp != '_' && !unicode::is_alphanumeric(d.cp)) return false;
    i += d.len;
  }
  return true;
}

// The truth of a binding at initial state: a plain state name or its single
// negation; none for anything a runtime would have to work out.
std::optional<bool> initial_truth(const Document& document, std::string_view source) {
  std::string_view name = unicode::trim(source);
  bool negated = false;
  if (!name.empty() && name.front() == '!') {
    negated = true;
    name = unicode::trim(name.substr(1));
  }
  if (!is_plain_name(name)) return std::nullopt;
  const State* state = find_state(document, name);
  if (state == nullptr) return std::nullopt;
  bool truth = false;
  switch (state->init.kind) {
    case Value::Kind::Str:
    case Value::Kind::Word: truth = !state->init.text.empty(); break;
    case Value::Kind::Number: truth = state->init.number != 0; break;
    case Value::Kind::Bool: truth = state->init.boolean; break;
    case Value::Kind::Flag: truth = true; break;
    case Value::Kind::Binding: return std::nullopt;
  }
  return truth != negated;
}

Shown initial_visibility(const Document& document, const Node& node) {
  const Attr* attr = first_attr(node, "if");
  if (attr == nullptr) return Shown::Yes;
  const Value& value = attr->value;
  if (value.kind == Value::Kind::Bool) return value.boolean ? Shown::Yes : Shown::Hidden;
  if (value.kind != Value::Kind::Binding) return Shown::Undecided;
  const std::optional<bool> truth = initial_truth(document, value.text);
  if (!truth) return Shown::Undecided;
  return *truth ? Shown::Yes : Shown::Hidden;
}

// The initial value of the state a field is bound to: its first positional,
// a state's name or a binding. None when it names no state.
std::optional<std::string> bound_value(const HtmlContext& context, const Node& node) {
  for (const Arg& arg : node.args) {
    if (arg.kind != Arg::Kind::Literal && arg.kind != Arg::Kind::Binding) continue;
    if (arg.kind == Arg::Kind::Literal && find_state(context.document, arg.text) == nullptr) {
      return std::nullopt;
    }
    return build_time_value(context, arg.text);
  }
  return std::nullopt;
}

// Whether a check or toggle starts checked: its bound boolean at initial state.
bool initially_checked(const Document& document, const Node& node) {
  const Arg* binding = first_arg(node, Arg::Kind::Binding);
  return binding != nullptr && initial_truth(document, binding->text).value_or(false);
}

// --- tags with their own markup ------------------------------------------------

// What open_node does with a tag, asked once per rendered element: one hash
// instead of a comparison with every tag that has markup of its own.
enum class TagKind : uint8_t {
  Other, Js, Raw, Faq, Repeater, Tier, Tabs, Text, Img, Btn, Link, Field, Select, Progress, Stat, Divider, Skeleton
};

struct TagFacts {
  TagKind kind = TagKind::Other;
  bool needs_runtime = false;  // rendered as an inert placeholder
  bool listed = false;         // `element` is html_element of the tag
  std::optional<std::string_view> element;
};

const TagFacts& tag_facts(std::string_view tag) {
  using Table = std::unordered_map<std::string_view, TagFacts, TagHash>;
  static const Table table = [] {
    Table out;
    for (const auto& [name, def] : codegen_registry().components) {
      out[name].needs_runtime = def.capabilities.needs_runtime;
    }
    // Outside a repeater an `empty` line is a paragraph like `p`; as a
    // container its text paragraph would nest inside its own <p>.
    constexpr std::pair<std::string_view, TagKind> kinds[] = {
        {"js", TagKind::Js},         {"raw", TagKind::Raw},         {"faq", TagKind::Faq},
        {"list", TagKind::Repeater}, {"table", TagKind::Repeater},  {"tier", TagKind::Tier},
        {"tabs", TagKind::Tabs},     {"h", TagKind::Text},          {"p", TagKind::Text},
        {"h1", TagKind::Text},       {"h2", TagKind::Text},         {"text", TagKind::Text},
        {"head", TagKind::Text},     {"note", TagKind::Text},       {"step", TagKind::Text},
        {"label", TagKind::Text},    {"badge", TagKind::Text},      {"metric", TagKind::Text},
        {"avatar", TagKind::Text},   {"option", TagKind::Text},     {"empty", TagKind::Text},
        {"img", TagKind::Img},       {"btn", TagKind::Btn},         {"link", TagKind::Link},
        {"input", TagKind::Field},   {"check", TagKind::Field},     {"toggle", TagKind::Field},
        {"select", TagKind::Select}, {"progress", TagKind::Progress}, {"stat", TagKind::Stat},
        {"divider", TagKind::Divider}, {"skeleton", TagKind::Skeleton},
    };
    for (const auto& [name, kind] : kinds) out[name].kind = kind;
    // These have static markup of their own.
    for (std::string_view name : {"tabs", "list", "table"}) out[name].needs_runtime = false;
    for (auto& [name, facts] : out) {
      facts.listed = true;
      facts.element = html_element(name);
    }
    return out;
  }();
  static const TagFacts other;
  const auto found = table.find(tag);
  return found == table.end() ? other : found->second;
}

// The element a tag is written as, "div" when the table has none.
std::string_view element_of(const TagFacts& facts, std::string_view tag) {
  return (facts.listed ? facts.element : html_element(tag)).value_or("div");
}

// The item a faq opens: an unsigned decimal with at most one leading "+";
// anything else (0 included) opens none.
uint64_t faq_open_item(const Node& node) {
  const Attr* attr = first_attr(node, "open");
  if (attr == nullptr) return 0;
  const std::optional<std::string> text = literal_text(attr->value);
  if (!text) return 0;
  std::string_view digits = *text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return 0;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

void write_faq(HtmlContext& context, const Node& node, size_t depth, std::string& out) {
  const uint64_t open = faq_open_item(node);
  indent(out, depth);
  out += "<div class=\"mt-8 divide-y divide-slate-200\""sv;
  write_id(context, node, out);
  out += ">\n"sv;
  uint64_t item = 0;
  for (std::string_view line : node.lines) {
    ++item;
    std::string_view question = line;
    std::string_view answer;
    const size_t bar = line.find('|');
    if (bar != std::string_view::npos) {
      question = line.substr(0, bar);
      answer = line.substr(bar + 1);
    }
    indent(out, depth);
    out += item == open ? "  <details class=\"py-3\" open>\n"sv : "  <details class=\"py-3\">\n"sv;
    indent(out, depth);
    out += "    <summary class=\"cursor-pointer text-sm font-medium\">"sv;
    append_html_text(out, unicode::trim(question));
    out += "</summary>\n"sv;
    indent(out, depth);
    out += "    <p class=\"mt-2 text-sm text-slate-600\">"sv;
    append_html_text(out, unicode::trim(answer));
    out += "</p>\n"sv;
    indent(out, depth);
    out += "  </details>\n"sv;
  }
  indent(out, depth);
  out += "</div>\n"sv;
}

void write_repeater(HtmlContext& context, const Node& node, size_t depth, std::string& out) {
  std::string text = "Nothing here yet.";
  for (const Node& child : node.children) {
    if (child.tag == "empty") {
      text = html_node_text(context, child);
      break;
    }
  }
  indent(out, depth);
  out += "<p class=\"mt-10 text-center text-sm text-slate-500\""sv;
  write_id(context, node, out);
  out += " data-vell-inert=\"no data at build time\">"sv;
  append_html_text(out, text);
  out += "</p>\n"sv;
}

void write_tier(HtmlContext& context, const Node& node, size_t depth, std::string& out) {
  if (!node.actions.empty()) {
    gap(context, node, {tier_action_gap});
  }
  std::vector<std::string_view> literals;
  for (const Arg& arg : node.args) {
    if (arg.kind == Arg::Kind::Literal) literals.push_back(arg.text);
  }
  indent(out, depth);
  out += "<div class="sv;
  out += context.classes.tag_classes("tier", node);
  write_id(context, node, out);
  out += ">\n"sv;
  int level = 0;
  if (!literals.empty()) {
    indent(out, depth);
    out += "  "sv;
    level = write_title(context, literals[0], out);
    out += '\n';
  }
  if (literals.size() > 1) {
    indent(out, depth);
    out += "  <p class=\"mt-2 text-3xl font-semibold\">"sv;
    append_html_text(out, literals[1]);
    out += "</p>\n"sv;
  }
  indent(out, depth);
  out += "  <ul class=\"mt-4 space-y-1 text-sm text-slate-600\">\n"sv;
  for (std::string_view line : node.lines) {
    indent(out, depth);
    out += "    <li>"sv;
    append_html_text(out, line);
    out += "</li>\n"sv;
  }
  indent(out, depth);
  out += "  </ul>\n"sv;
  if (std::optional<std::string> cta = html_attr_value(context, node, "cta")) {
    const Arg* route = first_arg(node, Arg::Kind::Route);
    indent(out, depth);
    out += "  <a class=\"mt-4 inline-block rounded-md bg-slate-900 px-4 py-2 text-sm font-medium "
           "text-white\" href="sv;
    append_url_attr(out, route != nullptr ? std::string_view(route->text) : std::string_view("#"));
    out += '>';
    append_html_text(out, *cta);
    out += "</a>\n"sv;
  }
  indent(out, depth);
  out += "</div>\n"sv;
  end_titled(context, level);
}

// --- the element table -----------------------------------------------------------

void open_tag(HtmlContext& context, std::string& out, size_t depth, std::string_view element,
              const Node& node) {
  indent(out, depth);
  out += '<';
  out += element;
  out += " class="sv;
  out += context.classes.node_classes(node);
  write_id(context, node, out);
}

void write_text_element(HtmlContext& context, const Node& node, size_t depth,
                        std::string_view element, std::string& out) {
  std::string scratch;
  const std::string_view text = html_node_text_view(context, node, scratch);
  if (element.size() == 2 && element[0] == 'h' && element[1] >= '1' && element[1] <= '6') {
    context.last_heading = element[1] - '0';
  }
  open_tag(context, out, depth, element, node);
  out += '>';
  append_html_text(out, text);
  out += "</"sv;
  out += element;
  out += ">\n"sv;
}

void write_img(HtmlContext& context, const Node& node, size_t depth, std::string& out) {
  std::string src = html_attr_value(context, node, "src").value_or("");
  if (!image_source_writable(context.document, node, src, "html", context.diagnostics)) src.clear();
  std::optional<std::string> alt = html_attr_value(context, node, "alt");
  if (!alt) alt = html_accessible_label(context, node);
  if (!alt) alt = written_label(context, node);
  open_tag(context, out, depth, "img", node);
  // An image without a source at build time still needs a valid address:
  // the empty data URL loads nothing, as an empty src would.
  out += " src="sv;
  append_url_attr(out, src.empty() ? std::string_view("data:,") : std::string_view(src));
  out += " alt="sv;
  append_html_attr(out, alt.value_or(""));
  out += " />\n"sv;
}

void write_link(HtmlContext& context, const Node& node, size_t depth, std::string& out);

void write_btn(HtmlContext& context, const Node& node, size_t depth, std::string& out) {
  // A button that only goes somewhere needs no runtime: it is a link.
  if (node.actions.empty() && !link_targets(node.args).empty()) {
    write_link(context, node, depth, out);
    return;
  }
  std::string scratch;
  const std::string_view text = html_node_text_view(context, node, scratch);
  open_tag(context, out, depth, "button", node);
  out += " type=\"button\" disabled data-vell-inert=\"no runtime\">"sv;
  append_html_text(out, text);
  out += "</button>\n"sv;
  if (!node.actions.empty()) {
    gap(context, node,
        {"`btn ", text, "` has an action, and the `html` backend emits no JavaScript — rendered disabled"});
  }
}

void write_link(HtmlContext& context, const Node& node, size_t depth, std::string& out) {
  std::string scratch;
  const std::string_view text = html_node_text_view(context, node, scratch);
  const std::vector<std::string> targets = link_targets(node.args);
  open_tag(context, out, depth, "a", node);
  out += " href="sv;
  append_url_attr(out, targets.empty() ? default_href() : targets.front());
  out += '>';
  append_html_text(out, text);
  out += "</a>\n"sv;
}

// The label a page writes: aria= or placeholder=, else the label the
// analysis accepted, else the fallback.
std::string control_label(HtmlContext& context, const Node& node, std::string_view fallback) {
  if (std::optional<std::string> label = html_accessible_label(context, node)) return *label;
  if (std::optional<std::string> label = written_label(context, node)) return *label;
  return std::string(fallback);
}

bool takes_readonly(std::string_view type) {
  static constexpr std::string_view kinds[] = {"date", "datetime-local", "email", "month",
                                               "number", "password", "search", "tel",
                                               "text", "time", "url", "week"};
  for (std::string_view kind : kinds) {
    if (kind == type) return true;
  }
  return false;
}

void write_input(HtmlContext& context, const Node& node, size_t depth, std::string& out) {
  std::string type = "checkbox";
  if (node.tag == "input") type = html_attr_value(context, node, "kind").value_or(default_input_type());
  const std::string label = control_label(context, node, node.tag);
  open_tag(context, out, depth, "input", node);
  out += " type="sv;
  append_html_attr(out, type);
  out += " aria-label="sv;
  append_html_attr(out, label);
  // A field shows the initial state it is bound to, as text holes do.
  if (node.tag == "input") {
    const std::optional<std::string> value = bound_value(context, node);
    if (value && !value->empty()) {
      out += " value="sv;
      append_html_attr(out, *value);
    }
  } else if (initially_checked(context.document, node)) {
    out += " checked"sv;
  }
  // readonly does not stop a checkbox (or most other kinds) from changing,
  // and HTML allows it only on the text-like kinds; the rest are disabled.
  out += takes_readonly(type) ? " readonly"sv : " disabled"sv;
  out += " data-vell-inert=\"no runtime\" />\n"sv;
}

void write_select(HtmlContext& context, const Node& node, size_t depth, std::string& out) {
  // The placeholder is both a label candidate and the first option: look
  // it up once, so that a bound one without a value warns once.
  std::optional<std::string> label = html_attr_value(context, node, "aria");
  const std::optional<std::string> placeholder = html_attr_value(context, node, "placeholder");
  if (!label) label = placeholder;
  if (!label) label = written_label(context, node);
  if (!label) label = "select";
  open_tag(context, out, depth, "select", node);
  out += " aria-label="sv;
  append_html_attr(out, *label);
  out += " disabled data-vell-inert=\"no runtime\">\n"sv;
  if (placeholder) {
    indent(out, depth);
    out += "  <option value=\"\" disabled>"sv;
    append_html_text(out, *placeholder);
    out += "</option>\n"sv;
  }
  std::optional<std::string> selected = bound_value(context, node);
  for (const std::string& option : select_options(context.document, node)) {
    indent(out, depth);
    out += "  <option value="sv;
    append_html_attr(out, option);
    if (selected && *selected == option) {
      out += " selected"sv;
      selected.reset();
    }
    out += '>';
    append_html_text(out, option);
    out += "</option>\n"sv;
  }
  indent(out, depth);
  out += "</select>\n"sv;
}

void write_progress(HtmlContext& context, const Node& node, size_t depth, std::string& out) {
  const std::string value = html_attr_value(context, node, "value").value_or("");
  const std::string max = html_attr_value(context, node, "max").value_or(default_progress_max());
  const std::string label = control_label(context, node, default_progress_label());
  open_tag(context, out, depth, "progress", node);
  // A progress bar without a value is indeterminate; an empty value is not a number.
  if (!value.empty()) {
    out += " value="sv;
    append_html_attr(out, value);
  }
  out += " max="sv;
  append_html_attr(out, max);
  out += " aria-label="sv;
  append_html_attr(out, label);
  out += "></progress>\n"sv;
}

void write_stat(HtmlContext& context, const Node& node, size_t depth, std::string& out) {
  const std::vector<std::string> parts = html_text_parts(node.args);
  const std::string label = parts.empty() ? std::string() : render_static_text(context, parts[0], node);
  const std::string value =
      parts.size() < 2 ? std::string() : render_static_text(context, parts[1], node);
  std::optional<std::string> delta;
  if (const Attr* attr = first_attr(node, "delta")) {
    if (attr->value.kind == Value::Kind::Binding) {
      delta = html_attr_value(context, node, "delta");
    } else if (std::optional<std::string> text = literal_text(attr->value)) {
      delta = render_static_text(context, *text, node);
    }
  }
  auto cell = [&](std::string_view element, std::string_view tag, const std::string& text) {
    indent(out, depth);
    out += "  <"sv;
    out += element;
    out += " class="sv;
    out += context.classes.tag_classes(tag, node);
    out += '>';
    append_html_text(out, text);
    out += "</"sv;
    out += element;
    out += ">\n"sv;
  };
  indent(out, depth);
  out += "<dl class="sv;
  out += context.classes.tag_classes("stat", node);
  write_id(context, node, out);
  out += ">\n"sv;
  cell("dt", "stat-label", label);
  cell("dd", "stat-value", value);
  if (delta) cell("dd", "stat-delta", *delta);
  indent(out, depth);
  out += "</dl>\n"sv;
}

bool is_list_element(std::string_view element) { return element == "ul" || element == "ol"; }

// The opening lines of a generic container: its element, the title heading,
// the text paragraph and the content lines. Children follow.
// Gives the level of the title heading, 0 when there is none.
int open_container(HtmlContext& context, const Node& node, size_t depth,
                   std::string_view element, std::string& out) {
  std::optional<std::string> text;
  if (node.text) text = render_static_text(context, *node.text, node);
  std::string title;
  for (const Arg& arg : node.args) {
    if (arg.kind == Arg::Kind::Literal) {
      title = render_static_text(context, arg.text, node);
      break;
    }
    if (arg.kind == Arg::Kind::Binding) {
      title = render_static_text(context, "{" + arg.text + "}", node);
      break;
    }
  }
  open_tag(context, out, depth, element, node);
  // A page may hold several navigation landmarks; each keeps the name the
  // shared element attributes give it.
  if (element == "nav") {
    for (const ElementAttr& attribute : element_attrs(node.tag, node).attributes) {
      if (attribute.name != "aria-label") continue;
      out += " aria-label="sv;
      append_html_attr(out, attribute.value);
    }
  }
  out += ">\n"sv;
  // A list element holds only items, so its title and text become items too.
  const bool list = is_list_element(element);
  int level = 0;
  if (!title.empty()) {
    indent(out, depth);
    out += list ? "  <li>"sv : "  "sv;
    level = write_title(context, title, out);
    out += list ? "</li>\n"sv : "\n"sv;
  }
  if (text) {
    indent(out, depth);
    out += list ? "  <li><p class=\"mt-1 text-sm text-slate-500\">"sv : "  <p class=\"mt-1 text-sm text-slate-500\">"sv;
    append_html_text(out, *text);
    out += list ? "</p></li>\n"sv : "</p>\n"sv;
  }
  for (std::string_view line : node.lines) {
    indent(out, depth);
    out += "  <li>"sv;
    append_html_text(out, line);
    out += "</li>\n"sv;
  }
  return level;
}

// A container whose children are still to be rendered and closed.
struct Opened {
  std::string_view element;
  int title_level = 0;  // of its title heading; 0 without one
};

// Writes the node, or the opening part of a container. Returns the opened
// container, or none when the node is complete.
std::optional<Opened> open_node(HtmlContext& context, const Node& node, size_t depth,
                                std::string& out) {
  const std::string_view tag = node.tag;
  const TagFacts& facts = tag_facts(tag);
  if (facts.kind == TagKind::Js) {
    gap(context, node, {"a `js` block cannot run in the `html` backend, which emits no JavaScript"});
    return std::nullopt;
  }
  if (facts.kind == TagKind::Raw) {
    const Arg* target = first_arg(node, Arg::Kind::Literal);
    if (target != nullptr && target->text != "html") return std::nullopt;
    if (!raw_block_writable(context.document, node, "html", RawTarget::Html, context.diagnostics)) {
      return std::nullopt;
    }
    for (std::string_view line : node.lines) {
      indent(out, depth);
      out += line;
      out += '\n';
    }
    return std::nullopt;
  }
  switch (initial_visibility(context.document, node)) {
    case Shown::Yes: break;
    case Shown::Hidden:
      indent(out, depth);
      out += "<!-- vell: `"sv;
      out += tag;
      out += "` hidden — `if=` is false at initial state -->\n"sv;
      return std::nullopt;
    case Shown::Undecided:
      gap(context, node,
          {"`if=` cannot be evaluated without a runtime unless it is a plain state reference — "
           "the element is rendered"});
      break;
  }
  if (facts.needs_runtime) {
    indent(out, depth);
    out += "<template data-vell-inert=\"needs runtime\" data-vell-tag="sv;
    append_html_attr(out, tag);
    out += "></template>\n"sv;
    gap(context, node,
        {"`", node.tag,
         "` needs a JavaScript runtime, and this backend emits none — it is marked "
         "`data-vell-inert` rather than rendered as a visible element that does nothing"});
    return std::nullopt;
  }
  if (facts.kind == TagKind::Faq) {
    write_faq(context, node, depth, out);
    return std::nullopt;
  }
  if (facts.kind == TagKind::Repeater) {
    write_repeater(context, node, depth, out);
    return std::nullopt;
  }
  if (facts.kind == TagKind::Tier) {
    write_tier(context, node, depth, out);
    return std::nullopt;
  }
  if (facts.kind == TagKind::Tabs) {
    gap(context, node, {"`tabs` switches state, which the `html` backend has no way to do"});
    return std::nullopt;
  }

  switch (facts.kind) {
    case TagKind::Text:
      write_text_element(context, node, depth, element_of(facts, tag), out);
      break;
    case TagKind::Img: write_img(context, node, depth, out); break;
    case TagKind::Btn: write_btn(context, node, depth, out); break;
    case TagKind::Link: write_link(context, node, depth, out); break;
    case TagKind::Field: write_input(context, node, depth, out); break;
    case TagKind::Select: write_select(context, node, depth, out); break;
    case TagKind::Progress: write_progress(context, node, depth, out); break;
    case TagKind::Stat: write_stat(context, node, depth, out); break;
    case TagKind::Divider:
      open_tag(context, out, depth, "hr", node);
      out += " />\n"sv;
      break;
    case TagKind::Skeleton:
      open_tag(context, out, depth, "div", node);
      out += "></div>\n"sv;
      break;
    default: {
      const std::string_view el = element_of(facts, tag);
      return Opened{el, open_container(context, node, depth, el, out)};
    }
  }
  action_warning(context, node);
  return std::nullopt;
}

struct Frame {
  const Node* node;
  size_t depth;
  Opened opened;
  size_t next_child = 0;
  bool in_item = false;  // wrapped in an <li> one level up
};

void close_container(HtmlContext& context, const Frame& frame, std::string& out) {
  indent(out, frame.depth);
  out += "</"sv;
  out += frame.opened.element;
  out += ">\n"sv;
  end_titled(context, frame.opened.title_level);
  action_warning(context, *frame.node);
}

}  // namespace

void append_html_node(HtmlContext& context, const Node& node, size_t depth, std::string& out) {
  // An explicit stack: element trees nest as deep as the source is indented.
  std::vector<Frame> stack;
  context.written = out.size();
  if (std::optional<Opened> opened = open_node(context, node, depth, out)) {
    stack.push_back(Frame{&node, depth, *opened});
  }
  // Every node can add a line per member of a declaration, or a value per
  // hole, so the budget is asked after each.
  while (!stack.empty() && context.fits(out.size())) {
    Frame& top = stack.back();
    if (top.next_child >= top.node->children.size()) {
      close_container(context, top, out);
      if (top.in_item) {
        indent(out, top.depth - 1);
        out += "</li>\n"sv;
      }
      stack.pop_back();
      continue;
    }
    const Node& child = top.node->children[top.next_child++];
    const size_t child_depth = top.depth + 1;
    // A list element holds only items: every child that is not one itself
    // goes into an <li> of its own.
    if (is_list_element(top.opened.element) && child.tag != "step") {
      const size_t mark = out.size();
      indent(out, child_depth);
      out += "<li>\n"sv;
      const size_t body = out.size();
      context.written = out.size();
      if (std::optional<Opened> opened = open_node(context, child, child_depth + 1, out)) {
        stack.push_back(Frame{&child, child_depth + 1, *opened, 0, true});
      } else if (out.size() == body) {
        out.resize(mark);
      } else {
        indent(out, child_depth);
        out += "</li>\n"sv;
      }
      continue;
    }
    context.written = out.size();
    if (std::optional<Opened> opened = open_node(context, child, child_depth, out)) {
      stack.push_back(Frame{&child, child_depth, *opened});
    }
  }
}

namespace {

// At least what write_select writes for the options of a state's domain at
// `depth`, less its own lines: each option's line holds its fixed markup,
// its indentation and the option twice, escaped. Escaping never writes less
// than three bytes for four (a four-byte character HTML forbids becomes the
// three-byte replacement character).
uint64_t least_select_bytes(const Document& document, const Node& node, size_t depth,
                            OptionBytes& option_bytes) {
  constexpr uint64_t kOptionMarkup = std::string_view("  <option value=\"\"></option>\n").size();
  for (const Node& child : node.children) {
    if (child.tag == "option") return 0;  // the options may be the children's
  }
  const Arg* source = first_arg(node, Arg::Kind::Literal);
  const State* state = source != nullptr ? find_state(document, source->text) : nullptr;
  if (state == nullptr) return 0;
  const auto [known, fresh] = option_bytes.try_emplace(state, 0);
  if (fresh) {
    for (const Text& option : state->domain) known->second += 2 * (3 * option.size() / 4);
  }
  return known->second + state->domain.size() * (kOptionMarkup + 2 * depth);
}

}  // namespace

uint64_t least_html_bytes(const Document& document, std::span<const Node> run, size_t depth,
                          OptionBytes& option_bytes) {
  uint64_t least = 0;
  std::vector<std::pair<const Node*, size_t>> pending;
  for (auto it = run.rbegin(); it != run.rend(); ++it) pending.emplace_back(&*it, depth);
  while (!pending.empty()) {
    const auto [node, at] = pending.back();
    pending.pop_back();
    const bool select = node->tag == "select";
    if (!select && node->children.empty()) continue;
    // Only what open_node surely writes counts: a shown select, and the
    // children of a shown container (deeper when wrapped in an item,
    // which only adds indentation).
    const TagFacts& facts = tag_facts(node->tag);
    if (facts.needs_runtime || initial_visibility(document, *node) == Shown::Hidden) continue;
    if (facts.kind == TagKind::Select) {
      least += least_select_bytes(document, *node, at, option_bytes);
    } else if (facts.kind == TagKind::Other) {
      for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
        pending.emplace_back(&*child, at + 1);
      }
    }
  }
  return least;
}

std::string render_html_node(HtmlContext& context, const Node& node, size_t depth) {
  std::string out;
  append_html_node(context, node, depth, out);
  return out;
}

}  // namespace vell
