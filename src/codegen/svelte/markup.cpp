// Every tag is an element with classes, attributes, bindings, one handler
// and its content, except the few with a lowering of their own. Document
// text reaches the markup only through the Svelte writers.
#include "codegen/svelte/markup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "codegen/escape.h"
#include "codegen/expr.h"
#include "codegen/lib.h"
#include "codegen/raw_markup.h"
#include "codegen/svelte/actions.h"
#include "codegen/tables.h"
#include "codegen/theme.h"
#include "syntax/concat.h"
#include "syntax/expr.h"
#include "syntax/unicode.h"

namespace vell::svelte {
namespace {

// One step of the walk: a node to write, or (no node) a text to append.
struct Step {
  // When null, only `text` is read and the other fields do not matter.
  const Node* node = nullptr;
  size_t depth = 0;
  // Not owned. Row scopes sit in a deque in the context, whose elements stay in place as more are
  // added, so the pointer holds until the step is taken.
  const ExprScope* scope = nullptr;
  // Handed down from a form through plain elements; it decides whether a button without an action
  // submits. Templates of a repeater start again with false.
  bool in_form = false;
  std::string text;
  bool element_only = false;  // an `empty` branch: written as an element whatever its tag
};

using Steps = std::vector<Step>;

bool is_text(const Value& value) {
  return value.kind == Value::Kind::Str || value.kind == Value::Kind::Word;
}

void indent(std::string& out, size_t depth) { out.append(depth * 2, ' '); }

void gap(SvelteContext& context, const Node& node, std::string message) {
  report_gap(context.notes, kBackend, node.span, std::move(message));
}

// Tells whether a name in a hole can be written as code. States count only when the script
// declares them, because the component has no variable for the others.
bool declared(const SvelteContext& context, const ExprScope& scope, std::string_view root) {
  // Every hole of every text asks: a scan of the page's resources each cost
  // a page of many resources shown by their counts the product of the two.
  return scope.row_field_set.holds(scope.row_fields, root) || context.state(root) ||
         context.decls.resource(root) != nullptr;
}

// Text with holes: each hole lowered when every name in it is declared;
// otherwise the whole text is written as it stands, with a warning, since a
// name nothing declares throws as the component renders.
// Each text is lowered once per scope in an emit: `text` is a view of the
// document's own text, and the result is valid until the next call.
const std::string& holed_text(SvelteContext& context, const Node& node, std::string_view text,
                              const ExprScope& scope) {
  // Only clean lowerings are in the cache. A text that failed before comes through here again, and
  // so each node that shows it gets its own warning.
  if (const std::string* kept = context.texts.find(text, scope)) return *kept;
  std::string_view unknown;
  std::optional<std::string> lowered = lower_known_text(
      text, scope, append_svelte_text, [&](std::string_view root) { return declared(context, scope, root); },
      unknown);
  if (lowered) return context.texts.keep(text, scope, {}, std::move(*lowered));
  gap(context, node,
      concat({"does not yet lower the hole `{", unknown,
              "}`: it names nothing the document declares, so the text is written as it stands"}));
  return context.texts.pass(svelte_text(text));
}

// The element's text: its own, else its first binding, else its first literal.
std::string content_of(SvelteContext& context, const Node& node, const ExprScope& scope) {
  // An empty result means the node has nothing to show, which render_element uses to leave out the
  // heading.
  if (node.text) return holed_text(context, node, *node.text, scope);
  if (const Arg* binding = first_arg(node, Arg::Kind::Binding))
    return concat({"{", lower_expr(binding->expr, scope), "}"});
  if (const Arg* literal = first_arg(node, Arg::Kind::Literal))
    return holed_text(context, node, literal->text, scope);
  return {};
}

// A fixed attribute: plain quotes for a value that reads the same as HTML
// text and as Svelte text, the attribute writer for anything else.
void append_fixed_attr(std::string& out, std::string_view name, std::string_view value) {
  bool plain = true;
  for (char c : value) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == ' ' || c == '-' || c == '_';
    plain = plain && ok;
  }
  if (!plain) return append_svelte_attr(out, name, value);
  append_concat(out, {name, "=\"", value, "\""});
}

std::string fixed_attr(std::string_view name, std::string_view value) {
  std::string out;
  append_fixed_attr(out, name, value);
  return out;
}

// An address attribute (href, src). At level core a document may come from
// an untrusted agent: an image keeps to the sources every backend allows,
// a link loads only from the web, a relative address or mail; any other
// scheme is not written, with a warning, and the link goes nowhere.
std::string address_attr(SvelteContext& context, const Node& node, std::string_view name,
                         std::string_view address) {
  if (name == "src") {
    // A refused source still leaves an empty `src` on the image. The notes are passed along so
    // that the refusal can be reported there.
    const bool writable = image_source_writable(context.document, node, address, kBackend, context.notes);
    return fixed_attr(name, writable ? address : "");
  }
  if (context.document.level == Level::Core) {
    std::string cleaned;
    const std::string scheme = address_scheme(address, cleaned);
    if (!scheme.empty() && scheme != "http:" && scheme != "https:" && scheme != "mailto:") {
      gap(context, node,
          concat({"the `", name, "` address with the scheme `", scheme,
                  "` is not written: at level core it must be `http:`, `https:`, `mailto:` or relative"}));
      return fixed_attr(name, "#");
    }
  }
  // Reached for accepted addresses, and at every other level for any address, whose scheme is not
  // looked at there.
  return fixed_attr(name, address);
}

std::string link_href(SvelteContext& context, const Node& node, std::string_view address) {
  return address_attr(context, node, "href", address);
}

// The accepted accessible name of a field or control without aria=.
std::optional<std::string> written_label(const Node& node, const ExprScope& scope) {
  const std::optional<std::string> label = written_label_text(node);
  // Without a label no attribute is written at all, as an empty `aria-label` would give no name
  // either.
  if (!label) return std::nullopt;
  return concat({"aria-label=", lower_attr_value(*label, scope)});
}

// Attributes the element writes from elsewhere, or that are no attribute.
bool left_out(std::string_view name) {
  // Asked before accepted_attribute, so these names are passed over without a warning. Several
  // have their own writer: `class` and `id` in render_element, `if` in render_node, `open` in
  // render_faq and `cta` in render_tier. Taking one out of the list can write it twice.
  static constexpr std::string_view names[] = {"w",    "id",   "of",    "cta",   "gap",
                                               "open", "sort", "cols",  "kind",  "busy",
                                               "where", "strike", "if", "class"};
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

// A progress bar's value and max are numbers to the DOM: a text that reads
// as no finite number makes the property setter throw, and with it the
// whole component as it mounts.
bool unreadable_number(const Node& node, std::string_view name, const Value& value) {
  // Only text needs the test: a number value is already one, and a binding is not known until the
  // page runs.
  if (!tag_is(node, "progress") || (name != "value" && name != "max") || !is_text(value)) return false;
  const std::string text(unicode::trim(value.text));
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  // The whole text must be read and be finite. `40` passes; `40%` stops at the percent sign, and
  // `inf` is read to its end but is not finite, so both are refused.
  return text.empty() || end != text.c_str() + text.size() || !std::isfinite(number);
}

// Fields run their action when their value changes, and elements without an event of their own
// when clicked.
std::string_view event_of(std::string_view tag) {
  if (tag == "form") return "onsubmit";
  if (tag == "check" || tag == "input" || tag == "toggle" || tag == "select") return "onchange";
  return "onclick";
}

// Writes one `details` element per line of the node, with at most one of them open at the start.
// `open` counts items from 1; a value that cannot be read as a count leaves them all closed.
void render_faq(const Node& node, size_t depth, std::string& out) {
  std::optional<uint64_t> open;
  // Text must be decimal digits with at most one plus in front: `+2` opens the second item and
  // `2x` none. A number must be at least 1 and below 1e18, which keeps the cast in range, and
  // loses its fraction, so 2.7 opens the second item.
  if (const Value* value = find_attr(node, "open"); value && is_text(*value)) {
    std::string_view digits = value->text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    uint64_t n = 0;
    bool ok = !digits.empty();
    for (char c : digits) {
      // The limit is tested before multiplying: it is the largest n for which n * 10 + 9 still
      // fits in 64 bits. Without it a very long number could wrap round to a small one and open
      // the wrong item.
      if (c < '0' || c > '9' || n > (UINT64_MAX - 9) / 10) {
        ok = false;
        break;
      }
      n = n * 10 + uint64_t(c - '0');
    }
    if (ok) open = n;
  } else if (value && value->kind == Value::Kind::Number && value->number >= 1 &&
             value->number < 1e18) {
    // open=2 selects the second item like open="2".
    open = uint64_t(value->number);
  }
  indent(out, depth);
  out += "<div class=\"mt-8 divide-y divide-slate-200\">\n";
  uint64_t number = 0;
  for (std::string_view line : node.lines) {
    // Counted up before the comparison, so the first line is 1 and `open="0"` matches nothing.
    ++number;
    const size_t bar = line.find('|');
    const std::string_view whole = line;
    // Only the first bar splits: `Why? | a | b` has the answer `a | b`. Without a bar `substr`
    // takes the whole line as the question, and the answer paragraph stays empty.
    const std::string_view question = unicode::trim(whole.substr(0, bar));
    const std::string_view answer =
        bar == std::string_view::npos ? std::string_view() : unicode::trim(whole.substr(bar + 1));
    indent(out, depth);
    out += open && *open == number ? "  <details class=\"py-3\" open>\n" : "  <details class=\"py-3\">\n";
    indent(out, depth);
    out += "    <summary class=\"cursor-pointer text-sm font-medium\">";
    append_svelte_text(out, question);
    out += "</summary>\n";
    indent(out, depth);
    out += "    <p class=\"mt-2 text-sm text-slate-600\">";
    append_svelte_text(out, answer);
    out += "</p>\n";
    indent(out, depth);
    out += "  </details>\n";
  }
  indent(out, depth);
  out += "</div>\n";
}

void render_tabs(SvelteContext& context, const Node& node, size_t depth, std::string& out) {
  const Arg* literal = first_arg(node, Arg::Kind::Literal);
  const State* state = literal ? context.state(literal->text) : nullptr;
  // A literal that names no state the script declares writes nothing, since the buttons would have
  // no variable to set.
  if (!state) return;
  if (state->domain.empty()) {
    gap(context, node, concat({"`tabs ", state->name, "` needs an enumerated state"}));
    return;
  }
  // The domain becomes an array literal inside the each block, for example `"list", "board"`
  // between the brackets. Each option is also its own key, and Svelte needs keys that differ, so
  // the domain's members must be distinct.
  std::string options;
  for (size_t i = 0; i < state->domain.size(); ++i) {
    if (i) options += ", ";
    append_js_quote(options, state->domain[i]);
  }
  // The name after any renaming; the document's own spelling may not be the variable in the
  // script.
  const std::string_view name = context.names.written(state->name);
  const std::string pad(depth * 2, ' ');
  append_concat(out, {pad, "<div class=\"mt-4 flex gap-2\">\n"});
  append_concat(out, {pad, "  {#each [", options, "] as option (option)}\n"});
  append_concat(out, {pad, "    <button\n"});
  append_concat(out, {pad, "      type=\"button\"\n"});
  append_concat(out, {pad, "      aria-pressed={", name, " === option}\n"});
  append_concat(out, {pad, "      onclick={() => (", name, " = option)}\n"});
  append_concat(out, {pad, "      class={", name,
                 " === option ? \"rounded-full bg-slate-900 px-3 py-1 text-xs font-medium text-white\" : "
                 "\"rounded-full border border-slate-300 px-3 py-1 text-xs text-slate-600\"}\n"});
  append_concat(out, {pad, "    >{option}</button>\n"});
  append_concat(out, {pad, "  {/each}\n"});
  append_concat(out, {pad, "</div>\n"});
}

// A pricing card: name, blurb and price, the perk lines, and a link built
// from `cta` and the route.
void render_tier(SvelteContext& context, const Node& node, size_t depth, std::string& out) {
  if (!node.actions.empty())
    gap(context, node,
        std::string(tier_action_gap));
  // The literals are read in the order name, price, blurb, while the card shows the blurb above
  // the price; hence index 2 is written before index 1. Missing ones stay empty and those after
  // the third are ignored.
  std::string_view parts[3];
  size_t found = 0;
  for (const Arg& arg : node.args)
    if (arg.kind == Arg::Kind::Literal && found < 3) parts[found++] = arg.text;
  bool featured = false;
  for (std::string_view word : modifier_words(node)) featured = featured || word == "featured";
  const Value* cta = find_attr(node, "cta");
  const Arg* route = first_arg(node, Arg::Kind::Route);
  const std::string pad(depth * 2, ' ');
  out += pad;
  out += featured ? "<div class=\"rounded-xl border-2 border-slate-900 p-6 shadow-sm\">\n"
                  : "<div class=\"rounded-xl border border-slate-200 p-6\">\n";
  append_concat(out, {pad, "  <h3 class=\"font-medium\">", svelte_text(parts[0]), "</h3>\n"});
  append_concat(out, {pad, "  <p class=\"mt-1 text-sm text-slate-500\">", svelte_text(parts[2]), "</p>\n"});
  append_concat(out, {pad, "  <p class=\"mt-4 text-3xl font-semibold\">", svelte_text(parts[1]), "</p>\n"});
  append_concat(out, {pad, "  <ul class=\"mt-6 space-y-2 text-sm text-slate-600\">\n"});
  for (std::string_view perk : node.lines)
    append_concat(out, {pad, "    <li>&bull; ", svelte_text(perk), "</li>\n"});
  append_concat(out, {pad, "  </ul>\n"});
  // Without a route the link goes to `#`, and without a text `cta` it reads `Choose`. The route
  // passes through link_href so that the scheme rule for level core holds here too.
  append_concat(out, {pad, "  <a ", link_href(context, node, route ? std::string_view(route->text) : "#"),
                 featured ? " class=\"mt-6 block rounded-md bg-slate-900 px-4 py-2 text-center text-sm "
                            "font-medium text-white\">"
                          : " class=\"mt-6 block rounded-md border border-slate-300 px-4 py-2 "
                            "text-center text-sm font-medium text-slate-700\">",
                 svelte_text(cta && is_text(*cta) ? std::string_view(cta->text) : "Choose"), "</a>\n"});
  append_concat(out, {pad, "</div>\n"});
}

// A KPI tile: label then value (each a literal or a live binding), and the
// delta beneath.
void render_stat(SvelteContext& context, const Node& node, size_t depth, const ExprScope& scope,
                 std::string& out) {
  // The first two literals or bindings are label and value, in that order. Arguments of other
  // kinds are skipped without taking a place, and further literals or bindings are not shown.
  const Arg* label = nullptr;
  const Arg* value = nullptr;
  for (const Arg& arg : node.args) {
    if (arg.kind != Arg::Kind::Literal && arg.kind != Arg::Kind::Binding) continue;
    if (!label)
      label = &arg;
    else if (!value)
      value = &arg;
  }
  const auto text = [&](const Arg* arg) {
    // A missing argument gives empty text, and its cell is still written, so each tile keeps both
    // a `dt` and a `dd`.
    if (!arg) return std::string();
    if (arg->kind == Arg::Kind::Binding) return concat({"{", lower_expr(arg->expr, scope), "}"});
    return holed_text(context, node, arg->text, scope);
  };
  const std::string pad(depth * 2, ' ');
  // `element` is the HTML element and `tag` the theme's name for the part, by which its classes
  // are looked up.
  const auto cell = [&](std::string_view element, std::string_view tag, const std::string& content) {
    append_concat(out, {pad, "  <", element, " class=\"", context.classes.tag_classes(tag, node), "\">",
                   content, "</", element, ">\n"});
  };
  append_concat(out, {pad, "<dl class=\"", context.classes.tag_classes("stat", node), "\">\n"});
  cell("dt", "stat-label", text(label));
  cell("dd", "stat-value", text(value));
  if (const Value* delta = find_attr(node, "delta")) {
    std::string content;
    // A bare `delta` without a value matches neither branch and writes an empty cell.
    if (delta->kind == Value::Kind::Binding)
      content = concat({"{", lower_expr(delta->expr, scope), "}"});
    else if (delta->kind != Value::Kind::Flag)
      content = svelte_text(value_text(*delta));
    cell("dd", "stat-delta", content);
  }
  append_concat(out, {pad, "</dl>\n"});
}

void push_children(Steps& steps, std::span<const Node> children, size_t depth,
                   const ExprScope& scope, bool in_form) {
  // The stack gives back the last step first, so the children a, b, c are pushed as c, b, a. The
  // steps point at the nodes and the scope, which must both outlive the walk.
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    steps.push_back(Step{&*it, depth, &scope, in_form, {}});
}

// Writes the opening tag and everything that fits on it, then either finishes the element or
// leaves its closing tag and children on the stack. The opening tag goes out piece by piece, so
// each attribute must be settled before the `>` is written.
void render_element(SvelteContext& context, const Node& node, size_t depth, const ExprScope& scope,
                    bool in_form, Steps& steps, std::string& out) {
  const ElementAttrs fixed(node.tag, node);
  const Arg* route = first_arg(node, Arg::Kind::Route);
  const Arg* anchor = first_arg(node, Arg::Kind::Anchor);
  // A button that only goes somewhere is a link.
  const bool link_button = tag_is(node, "btn") && node.actions.empty() && (route || anchor);
  const std::string_view element = link_button ? "a" : fixed.element.value_or("div");

  // The opening tag is written as its attributes are made.
  const std::string pad(depth * 2, ' ');
  append_concat(out, {pad, "<", element});
  const auto add = [&out](std::initializer_list<std::string_view> pieces) {
    out += ' ';
    for (std::string_view piece : pieces) out += piece;
  };
  // The class: the theme's, merged with an authored one.
  const std::string_view classes = context.classes.node_classes(node);
  const Value* authored_class = find_attr(node, "class");
  if (authored_class && !accepted_attribute(node.tag, "class")) authored_class = nullptr;
  // The theme's words and the author's are joined and repeats dropped: `p-4 mt-2` with `mt-2 x`
  // gives `p-4 mt-2 x`. A class that is not text leaves the theme's alone.
  if (authored_class && is_text(*authored_class)) {
    add({svelte_attr("class", dedupe_words(concat({classes, " ", authored_class->text})))});
  } else {
    add({"class=\"", classes, "\""});
  }
  if (std::optional<std::string> id = declared_id(node)) add({svelte_attr("id", *id)});

  // Field binding, only to a state the document declares.
  const State* bound_state = nullptr;
  if (tag_is(node, "input") || tag_is(node, "select")) {
    const Arg* literal = first_arg(node, Arg::Kind::Literal);
    // Stays null when the literal names no declared state; the field is then written without a
    // binding, since Svelte cannot bind to a variable that is not there.
    bound_state = literal ? context.state(literal->text) : nullptr;
  }
  // Svelte refuses an element that has the same attribute twice. The names the element sets itself
  // are collected so that the loop below passes over an authored attribute of the same name.
  std::vector<std::string_view> fixed_names;
  for (const ElementAttr& attr : fixed.attributes) fixed_names.push_back(attr.name);
  for (const Attr& attr : node.attrs) {
    const std::string_view name = attr.name;
    if (left_out(name)) continue;
    if (name == "aria") {
      add({svelte_attr_value("aria-label", attr.value, scope)});
      continue;
    }
    if (!accepted_attribute(node.tag, name)) continue;
    // A select has no such attribute; its placeholder becomes a disabled first option further
    // down.
    if (name == "placeholder" && tag_is(node, "select")) continue;
    // The binding written below supplies the value, and a second `value` would compete with it.
    if (name == "value" && bound_state) continue;
    // `type` describes a button, and this one is written as a link.
    bool taken = link_button && name == "type";
    for (std::string_view fixed_name : fixed_names) taken = taken || fixed_name == name;
    if (taken) continue;
    if (unreadable_number(node, name, attr.value)) {
      gap(context, node,
          concat({"`", name, "=", value_text(attr.value), "` is not a number, so it is not written"}));
      continue;
    }
    add({svelte_attr_value(name, attr.value, scope)});
  }
  if (std::optional<std::string> label = written_label(node, scope)) add({*label});
  if (bound_state) add({"bind:value={", context.names.written(bound_state->name), "}"});
  if (tag_is(node, "check") || tag_is(node, "toggle")) {
    if (const Arg* binding = first_arg(node, Arg::Kind::Binding)) {
      const Expr& expr = binding->expr;
      // True only for a bare name such as `dark` that is a declared state; `prefs.dark` has a
      // segment and is not. With an action on the node even a plain state is only shown, because
      // the handler is what changes it.
      const bool plain_state = expr.kind == Expr::Kind::Path && expr.segments.empty() &&
                               context.state(expr.text);
      // A row's flag is shown, not bound: the handler sends the new value.
      if (plain_state && node.actions.empty())
        add({"bind:checked={", context.names.written(expr.text), "}"});
      else
        add({"checked={", lower_expr(expr, scope), "}"});
    }
  }
  if (!node.actions.empty()) {
    const std::string& statements = node_action(context, node, scope);
    // Empty when none of the action could be lowered; no handler is written then, as the warnings
    // were already given.
    if (!statements.empty()) {
      if (tag_is(node, "form"))
        add({"onsubmit={(e) => { e.preventDefault(); ", statements, " }}"});
      else
        add({event_of(node.tag), "={() => { ", statements, " }}"});
    }
  }
  if (link_button) {
    // A route wins over an anchor, and the anchor `faq` becomes `#faq`. The fixed attributes in
    // the other branch are those of a button, so a link does not take them.
    add({link_href(context, node, route ? std::string(route->text) : concat({"#", anchor->text}))});
  } else {
    for (const ElementAttr& attr : fixed.attributes) {
      // A bound source is read as the page runs.
      if (tag_is(node, "img") && attr.name == "src") {
        const Value* src = find_attr(node, "src");
        // The attribute loop above passed over the authored `src` because the element fixes that
        // name, so the binding is written here. The `continue` keeps the fixed source from
        // following it as a second `src`.
        if (src && src->kind == Value::Kind::Binding) {
          add({svelte_attr_value("src", *src, scope)});
          continue;
        }
      }
      if (tag_is(node, "btn") && attr.name == "type") {
        // HTML makes a button in a form submit unless told otherwise, so the type is always
        // spelled out. Only a button in a form with no action of its own submits; one with an
        // action would otherwise run it and send the form as well.
        add({in_form && node.actions.empty() ? "type=\"submit\"" : "type=\"button\""});
        continue;
      }
      if (attr.name == "href" || attr.name == "src") {
        add({address_attr(context, node, attr.name, attr.value)});
      } else {
        out += ' ';
        append_fixed_attr(out, attr.name, attr.value);
      }
    }
  }

  // These have no closing tag, so the function ends here and any text, lines or children of the
  // node are not written.
  if (tag_is(node, "img") || tag_is(node, "divider") || tag_is(node, "input") || tag_is(node, "check") ||
      tag_is(node, "toggle")) {
    out += " />\n";
    return;
  }
  if (tag_is(node, "select")) {
    out += ">\n";
    // Its value is empty, so a bound state holding an empty string shows it, and `disabled` keeps
    // the user from choosing it again.
    if (const Value* placeholder = find_attr(node, "placeholder"); placeholder && is_text(*placeholder))
      append_concat(out, {pad, "  <option value=\"\" disabled>", svelte_text(placeholder->text), "</option>\n"});
    for (const std::string& option : select_options(context.document, node)) {
      append_concat(out, {pad, "  <option ", svelte_attr("value", option), ">", svelte_text(option), "</option>\n"});
      // All options are written within a single step, so a state with a huge domain could pass the
      // budget long before the walk's own check. Returning here leaves the select unclosed; that
      // check then ends the walk.
      if (!context.budget.fits(out.size() - context.markup_start)) return;
    }
    append_concat(out, {pad, "</", element, ">\n"});
    return;
  }
  const std::string content = content_of(context, node, scope);
  // Kept on one line, so that no line break or indentation becomes part of the element's text.
  if (node.children.empty() && node.lines.empty()) {
    append_concat(out, {">", content, "</", element, ">\n"});
    return;
  }
  out += ">\n";
  // Beside children or lines the node's own text turns into a heading above them.
  if (!content.empty()) append_concat(out, {pad, "  <h3 class=\"font-medium\">", content, "</h3>\n"});
  for (std::string_view line : node.lines) append_concat(out, {pad, "  <li>", svelte_text(line), "</li>\n"});
  // Pushed before the children and so taken after all of them and whatever they push in turn. The
  // indentation is already in the text, which is why the depth is 0.
  steps.push_back(Step{nullptr, 0, nullptr, false, concat({pad, "</", element, ">\n"})});
  push_children(steps, node.children, depth + 1, scope, in_form || tag_is(node, "form"));
}

// Writes one if-chain: for a loaded resource the error, then the loading placeholder, then the
// empty branch, then the rows. The first two go out at once, while the rest is left on the stack
// because the templates and the empty branch need the walk. An `{#if` is opened here on both paths
// and closed by the `{/if}` in `closing`.
void render_repeater(SvelteContext& context, const Node& node, size_t depth, Steps& steps,
                     std::string& out) {
  const Arg* literal = first_arg(node, Arg::Kind::Literal);
  if (!literal) {
    gap(context, node, "a repeater needs a resource name");
    return;
  }
  const std::string_view source = literal->text;
  const Resource* resource = context.decls.resource(source);
  // Ends up as `end()` both for a source that is no resource and for a resource the script does
  // not load. The tests below tell the two apart by `resource`.
  const auto named = resource ? context.resource_names.find(std::string(resource->name)) : context.resource_names.end();
  const TypeFieldNames& row_fields = repeater_row_fields(context.decls, node);
  const std::vector<std::string>& fields = row_fields.names;
  // A reference to the map's slot, null on the first visit, so that setting `shared` below also
  // stores the scope. Two lists over the same row type then share one scope, and the caches keyed
  // by scope serve both. The field list is known by its address, so it must stay in place during
  // the emit.
  const ExprScope*& shared = context.row_scope_of[&fields];
  if (!shared) {
    ExprScope& made = context.row_scopes.emplace_back(
        ExprScope(fields).with_collections_of(context.scope).with_done_fields(context.done_fields));
    // Lets lowered expressions use the names after renaming; otherwise a row's markup could name a
    // variable the script does not have.
    made.names = &context.names;
    shared = &made;
  }
  const ExprScope& row = *shared;
  std::string rows;
  // A filtered repeater comes first, as it must run over its derived list and not over all the
  // rows of its resource.
  if (auto derived = context.derived.find(&node); derived != context.derived.end())
    rows = derived->second;
  else if (named != context.resource_names.end())
    rows = named->second.rows;
  else if (resource)
    rows = "[]";  // a resource the script does not load shows its empty branch
  else
    rows = lower_expr(parse_expr(source), context.scope);
  const Node* empty = nullptr;
  std::vector<const Node*> templates;
  for (const Node& child : node.children) {
    // Only the first `empty` child is the branch for no rows; a second one is treated as a
    // template and repeated per row.
    if (tag_is(child, "empty") && !empty)
      empty = &child;
    else
      templates.push_back(&child);
  }
  // Keying by id lets Svelte follow a row when its object is replaced. Without an id the row
  // itself is the key.
  const std::string_view key = row_fields.keyed ? "item.id" : "item";
  const std::string classes = js_quote(context.classes.tag_classes(node.tag, node));
  const bool table = tag_is(node, "table");
  const std::string pad(depth * 2, ' ');
  const std::string head = table ? table_head(node, pad, "class").value_or("") : std::string();
  if (table) check_table_cols(context.notes, kBackend, node, templates.size());

  if (named != context.resource_names.end()) {
    const ResourceNames& names = named->second;
    // The error is tested first, so while it is set neither the placeholder nor the rows appear.
    append_concat(out, {pad, "{#if ", names.error, "}\n"});
    append_concat(out, {pad, "  <p role=\"alert\" class=\"mt-4 rounded-md bg-red-50 px-3 py-2 text-sm text-red-700\">{",
                   names.error, "}</p>\n"});
    append_concat(out, {pad, "{:else if ", names.loading, "}\n"});
    if (table) {
      // A table without `cols` would give a span of 0, so one column is the least; with three
      // columns each of the three placeholder rows spans 3.
      const size_t columns = std::max<size_t>(1, table_cols(node).size());
      append_concat(out, {pad, "  <table class=", classes, ">\n", head, pad, "    <tbody>\n"});
      append_concat(out, {pad, "    {#each [0, 1, 2] as n (n)}\n"});
      append_concat(out, {pad, "      <tr><td colspan=\"", std::to_string(columns),
                     "\" class=\"h-12 animate-pulse rounded-md bg-slate-100\"></td></tr>\n"});
      append_concat(out, {pad, "    {/each}\n", pad, "  </tbody>\n", pad, "  </table>\n"});
    } else {
      append_concat(out, {pad, "  <ul class=\"mt-6 space-y-2\">\n"});
      append_concat(out, {pad, "    {#each [0, 1, 2] as n (n)}\n"});
      append_concat(out, {pad, "      <li class=\"h-12 animate-pulse rounded-md bg-slate-100\"></li>\n"});
      append_concat(out, {pad, "    {/each}\n", pad, "  </ul>\n"});
    }
    append_concat(out, {pad, "{:else if ", rows, ".length === 0}\n"});
  } else {
    // A source without loading state starts the chain at the empty test. That is also why this
    // opens with `{#if` where the other path continues with `{:else if`.
    append_concat(out, {pad, "{#if ", rows, ".length === 0}\n"});
  }

  // Written in order as the steps come off the stack: the empty branch,
  // the opening of the rows, each template, the closing.
  std::string middle = concat({pad, "{:else}\n"});
  // Made now while the indentation is at hand, but written only after the last template.
  std::string closing;
  if (table) {
    append_concat(middle, {pad, "  <table class=", classes, ">\n", head, pad, "    <tbody>\n", pad,
                      "      {#each ", rows, " as item (", key, ")}\n", pad, "        <tr>\n"});
    closing = concat({pad, "        </tr>\n", pad, "      {/each}\n", pad, "    </tbody>\n", pad,
                      "  </table>\n", pad, "{/if}\n"});
  } else {
    append_concat(middle, {pad, "  <ul class=", classes, ">\n", pad, "    {#each ", rows, " as item (", key,
                      ")}\n", pad, "      <li class=\"flex items-center gap-3 px-3 py-3\">\n"});
    closing = concat({pad, "      </li>\n", pad, "    {/each}\n", pad, "  </ul>\n", pad, "{/if}\n"});
  }
  // From here on the steps are pushed in the reverse of the written order: closing, templates from
  // last to first, `middle`, and the empty branch on top. Changing the order of these pushes
  // changes the order of the markup.
  steps.push_back(Step{nullptr, 0, nullptr, false, std::move(closing)});
  // The optional separates not yet made from made and empty, so a theme without cell classes is
  // asked only once.
  if (!context.cell_classes) {
    const std::string cls = builtin_classes("td", {});
    context.cell_classes = cls.empty() ? std::string() : concat({" class=", js_quote(cls)});
  }
  const std::string& td = *context.cell_classes;
  for (auto it = templates.rbegin(); it != templates.rend(); ++it) {
    if (table) {
      // Again reversed: the end of the cell is pushed first and its start last, so the template is
      // written between them.
      steps.push_back(Step{nullptr, 0, nullptr, false, concat({pad, "          </td>\n"})});
      // Six levels are 12 blanks, one level inside the `td`, which stands 10 blanks in. In a list
      // the `li` stands at 6, so its templates use four levels. Both take the row scope, which
      // lets them name the row's fields.
      steps.push_back(Step{*it, depth + 6, &row, false, {}});
      steps.push_back(Step{nullptr, 0, nullptr, false, concat({pad, "          <td", td, ">\n"})});
    } else {
      steps.push_back(Step{*it, depth + 4, &row, false, {}});
    }
  }
  steps.push_back(Step{nullptr, 0, nullptr, false, std::move(middle)});
  // There is no row when the list is empty, so this branch is written under the component's scope.
  // The last field has it written as a plain element whatever its tag.
  if (empty)
    steps.push_back(Step{empty, depth + 1, &context.scope, false, {}, true});
  else
    steps.push_back(Step{nullptr, 0, nullptr, false,
                         concat({pad, "  <p class=\"mt-10 text-center text-sm text-slate-500\">Nothing here yet.</p>\n"})});
}

void render_node(SvelteContext& context, const Step& step, Steps& steps, std::string& out) {
  const Node& node = *step.node;
  // Script of the document is no markup, so the node leaves nothing here.
  if (tag_is(node, "js")) return;
  if (tag_is(node, "raw")) {
    const Arg* target = first_arg(node, Arg::Kind::Literal);
    // A raw block without a target is meant for all; one that names another target is passed over
    // without a warning.
    if ((target && target->text != "svelte") || node.lines.empty()) return;
    // The lines below go out exactly as written, with no escaping, so this question must come
    // before the first of them.
    if (!raw_block_writable(context.document, node, kBackend, RawTarget::Script, context.notes)) return;
    for (std::string_view line : node.lines) {
      indent(out, step.depth);
      out += line;
      out += '\n';
    }
    return;
  }
  size_t depth = step.depth;
  if (const Value* condition = find_attr(node, "if")) {
    if (condition->kind == Value::Kind::Binding) {
      const std::string pad(depth * 2, ' ');
      append_concat(out, {pad, "{#if ", lower_expr(condition->expr, *step.scope), "}\n"});
      // Lies on the stack below everything the node pushes, and so is written after the node's
      // last closing tag. Pushing it after the node is rendered would close the condition too
      // early.
      steps.push_back(Step{nullptr, 0, nullptr, false, concat({pad, "{/if}\n"})});
      ++depth;
    } else {
      // Only a warning: the node itself is still written, without any condition around it.
      gap(context, node,
          concat({"does not yet lower `if=` with the literal `", value_text(*condition),
                  "` — a condition that cannot change is not a condition; use a binding"}));
    }
  }
  if (step.element_only)
    render_element(context, node, depth, *step.scope, false, steps, out);
  else if (tag_is(node, "faq"))
    render_faq(node, depth, out);
  else if (tag_is(node, "tabs"))
    render_tabs(context, node, depth, out);
  else if (tag_is(node, "list") || tag_is(node, "table"))
    render_repeater(context, node, depth, steps, out);
  else if (tag_is(node, "tier"))
    render_tier(context, node, depth, out);
  else if (tag_is(node, "stat"))
    render_stat(context, node, depth, *step.scope, out);
  else
    render_element(context, node, depth, *step.scope, step.in_form, steps, out);
}

}  // namespace

// Chooses the form by the kind of value. Quoted text may hold `{...}` and is lowered, while a bare
// word is written as it stands. A number goes in braces, `max=5` becoming `max={5}`, so the
// element receives a number and not text. A name without a value becomes `={true}`.
std::string svelte_attr_value(std::string_view name, const Value& value, const ExprScope& scope) {
  switch (value.kind) {
    case Value::Kind::Str: return concat({name, "=", lower_attr_value(value.text, scope)});
    case Value::Kind::Word: return svelte_attr(name, value.text);
    case Value::Kind::Number: return concat({name, "={", lower_number(value.number), "}"});
    case Value::Kind::Bool: return concat({name, value.boolean ? "={true}" : "={false}"});
    case Value::Kind::Binding: return concat({name, "={", lower_expr(value.expr, scope), "}"});
    case Value::Kind::Flag: return concat({name, "={true}"});
  }
  return {};
}

// Walks the nodes in document order with a stack of its own instead of recursion, so deep nesting
// in a document costs heap memory and not call stack. Set `context.markup_start` before the call,
// since the budget is measured from there.
void render_svelte_nodes(SvelteContext& context, std::span<const Node> nodes, size_t depth,
                         const ExprScope& scope, std::string& out) {
  Steps steps;
  push_children(steps, nodes, depth, scope, false);
  while (!steps.empty()) {
    // Taken out by value before rendering: the call pushes onto `steps`, which may move its
    // storage and would leave a reference to the last element dangling.
    Step step = std::move(steps.back());
    steps.pop_back();
    if (step.node)
      render_node(context, step, steps, out);
    else
      out += step.text;
    // Checked after each step, so the output can pass the budget by what one step writes. Stopping
    // here leaves open elements and blocks unclosed, and the text is then no complete component.
    if (!context.budget.fits(out.size() - context.markup_start)) return;
  }
}

}  // namespace vell::svelte
