// Every element that changes at run time carries a data-g-id number, taken
// in the order the elements are written; a container takes its number
// before its children. Nothing here recurses: children go on a stack.
#include "codegen/wc/markup.h"

#include <map>
#include <optional>
#include <unordered_map>
#include <string_view>
#include <utility>

#include "codegen/escape.h"
#include "codegen/json_text.h"
#include "codegen/lib.h"
#include "codegen/names.h"
#include "codegen/raw_markup.h"
#include "codegen/tables.h"
#include "codegen/theme.h"
#include "codegen/wc/actions.h"
#include "codegen/wc/text.h"
#include "registry/tag_index.h"
#include "syntax/expr.h"
#include "syntax/unicode.h"

namespace vell::wc {
namespace {

// Reports a construct this backend cannot write, at the node's span. It stops nothing by itself:
// the caller decides whether to return, leave a placeholder or go on with the element unbound.
void gap(WcBindings& bindings, const Node& node, std::string message) {
  report_gap(*bindings.notes, kBackend, node.span, std::move(message));
}

void indent(std::string& out, size_t depth) { out.append(depth * 2, ' '); }

// The static text of a value; none for a binding.
std::optional<std::string> static_text(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Str:
    case Value::Kind::Word:
      return std::string(value.text);
    case Value::Kind::Number:
    case Value::Kind::Bool:
      return value_text(value);
    // A flag has a text, the empty one, which differs from none: a bare attribute is written as
    // name="", while a binding has to be recorded for run time instead.
    case Value::Kind::Flag:
      return std::string();
    case Value::Kind::Binding:
      return std::nullopt;
  }
  return std::nullopt;
}

// The result points into the node, so it is valid as long as the node is. Null covers a number, a
// bool, a flag and a binding as well as a missing attribute, so for those kinds the caller takes
// its default.
const Text* word_value(const Node& node, std::string_view name) {
  const Value* value = find_attr(node, name);
  if (value && (value->kind == Value::Kind::Str || value->kind == Value::Kind::Word)) return &value->text;
  return nullptr;
}

// The class attribute's value, quoted and escaped, for a tag with its words:
// most elements repeat a tag and its words, so the theme is asked, and the
// text escaped, once for each.
const std::string& class_value(WcBindings& bindings, std::string_view tag,
                               const std::vector<std::string_view>& modifiers) {
  std::string key(tag);
  for (std::string_view word : modifiers) {
    // The separator keeps word lists apart that would otherwise join to the same text, such as
    // {"a", "bc"} and {"ab", "c"}. The order of the words counts too: the same words in another
    // order take a second entry.
    key += '\n';
    key += word;
  }
  key += '\t';
  auto hit = bindings.class_cache->find(key);
  if (hit != bindings.class_cache->end()) return hit->second;
  // Callers keep the returned reference while the cache goes on growing. That holds because an
  // unordered_map does not move its elements when it rehashes; a container that does would leave
  // them dangling.
  return bindings.class_cache->emplace(std::move(key), html_attr(unicode::trim(builtin_class_words(tag, modifiers))))
      .first->second;
}

// `classes` is an attribute value as class_value gives it, quotes included;
// an empty class list writes no attribute at all.
void class_attr(std::string& list, std::string_view classes) {
  if (classes == "\"\"") return;
  list += " class=";
  list += classes;
}

// No quotes are added here because append_html_attr writes them together with the escaped value,
// the same form class_attr expects from its caller.
void attr(std::string& list, std::string_view name, std::string_view value) {
  list += ' ';
  list += name;
  list += '=';
  append_html_attr(list, value);
}

// These elements have no closing tag in HTML. render_element ends them with " />" and returns no
// Closing, so a node of this kind that has children writes none of them.
bool is_void(std::string_view element) {
  static constexpr std::string_view names[] = {"br",   "hr",    "col",   "img",  "wbr",
                                               "area", "base",  "link",  "meta", "embed",
                                               "input", "track", "source"};
  for (std::string_view name : names)
    if (name == element) return true;
  return false;
}

// For these the presence of the name is the value: `disabled` and `disabled=true` write the bare
// name, `disabled=false` writes nothing, and a binding is recorded to be switched at run time.
bool is_bool_attr(std::string_view name) {
  return name == "hidden" || name == "strike" || name == "disabled" || name == "readonly" ||
         name == "required";
}

// Names the attribute loop must not copy to the markup. Several are read elsewhere in
// render_element: src and alt for an image, kind for the type of an input, if for the visibility
// binding. Taking one of those out of the list could write it a second time.
bool skipped_attr(std::string_view name) {
  static constexpr std::string_view names[] = {"w",    "id",   "if",    "of",    "cta",  "gap",
                                               "src",  "alt",  "open",  "sort",  "cols", "kind",
                                               "busy", "done", "where", "delta", "current"};
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

// The route or anchor a link (or a button that only navigates) points at.
std::optional<std::string> link_target(const Node& node) {
  // A route wins over an anchor when a node has both. The anchor "top" gives "#top". No result
  // also tells render_element that a button without actions stays a button.
  if (const Arg* route = first_arg(node, Arg::Kind::Route)) return std::string(route->text);
  if (const Arg* anchor = first_arg(node, Arg::Kind::Anchor)) return "#" + anchor->text;
  return std::nullopt;
}

// The accessible name a control's own words give when aria= gives none.
std::optional<std::string> control_label(const Node& node) {
  // The literals of a check or toggle are its visible words, so "Accept" "terms" becomes "Accept
  // terms" and goes before the node's text. For an input or select the first literal names the
  // bound state, so literals are passed over there.
  if (node.tag == "check" || node.tag == "toggle") {
    std::optional<std::string> joined;
    for (const Arg& arg : node.args) {
      if (arg.kind != Arg::Kind::Literal) continue;
      if (joined) *joined += ' ';
      joined = joined.value_or("") + arg.text;
    }
    if (joined) return joined;
  }
  if (node.text) return std::string(*node.text);
  return std::nullopt;
}

// A state the document declares, by the name its entry has in #state.
std::optional<std::string> declared_state(const WcBindings& bindings, std::string_view name) {
  // The identifier test comes first because callers pass the text of a binding too. An expression
  // such as `count > 0` is no name, so it can be shown but has no state to write back to.
  if (!is_identifier_name(name) || !find_state(*bindings.document, name)) return std::nullopt;
  return std::string(bindings.names->written(name));
}

// The closing tag of a container whose children are still to be written.
struct Closing {
  size_t depth = 0;
  std::string_view element;  // a name from the vocabulary's tables
};

// An ordinary element. `tag_override` writes a button that only navigates as
// the link it is.
// Writes the element's markup to `out`; the closing line when its children
// follow.
std::optional<Closing> render_element(WcBindings& bindings, const Node& node, size_t depth,
                                          const ExprScope& scope, std::string& out) {
  std::string_view tag = node.tag;
  // From here `tag` decides how the element is written, while node.tag stays the word the document
  // used. A btn with the route /pricing and no action goes on as a link; with an action it stays a
  // btn, since it then has a click to handle.
  if (tag == "btn" && node.actions.empty() && link_target(node)) tag = "link";
  std::string_view element;
  // Asked once per rendered element: hashed, not searched in the ordered map.
  static const TagIndex vocabulary(codegen_registry());
  // Looked up by node.tag, not by the override, so a button written as a link is still checked
  // against the btn entry. Its element is then replaced by "a" below.
  const ComponentDef* def = vocabulary.get(node.tag);
  if (def && def->element) {
    // Both refusals, this one and the unknown tag below, return before a number is taken and give
    // no Closing, so the node's children are left out with it.
    if (is_component_element(*def)) {
      gap(bindings, node,
          "`" + node.tag + "` lowers to the host component `" + *def->element +
              "`, which needs a framework this backend does not have");
      return std::nullopt;
    }
    element = *def->element;
  } else if (std::optional<std::string_view> html = html_element(tag)) {
    element = *html;
  } else {
    gap(bindings, node, "tag `" + node.tag + "`");
    indent(out, depth);
    out += "<!-- TODO(vell): `";
    append_html_comment(out, node.tag);
    out += "` is not lowered -->\n";
    return std::nullopt;
  }
  if (tag == "link") element = "a";

  // The id is written before the attributes are read, so the number is spent whether or not a
  // binding comes to use it. The bindings collected below all refer to this one n.
  const uint64_t n = bindings.next_element++;
  // The attributes go straight after the element's name in the markup: from
  // here to the end of the opening tag nothing else is written.
  std::string& list = out;
  indent(out, depth);
  out += '<';
  out += element;
  out += " data-g-id=\"";
  json::write_unsigned(out, n);
  out += '"';
  // Held back until the opening tag is done, because attributes come in the document's order and
  // the records do not: `disabled={busy} if={open}` meets the attribute first, yet the visibility
  // has to be recorded before it.
  std::vector<WcAttrBinding> attr_bindings;
  std::optional<WcVisibilityBinding> visibility;

  class_attr(list, bindings.element_classes->node_classes(node));
  // On a link or a button an anchor argument is where it points, as link_target reads it. On other
  // elements it is the element's own id.
  if (tag != "link" && tag != "btn") {
    if (const Arg* anchor = first_arg(node, Arg::Kind::Anchor)) attr(list, "id", anchor->text);
  }
  // aria= is written as aria-label by the attribute loop, whatever kind of value it has. The
  // control's own words must then stay out, or the element would get the attribute twice.
  const bool has_aria = find_attr(node, "aria") != nullptr;
  if (tag == "img") {
    const Text* src = word_value(node, "src");
    const Text* alt = word_value(node, "alt");
    // An image without a static alt borrows its aria text, and without that gets alt="", which
    // HTML reads as a decorative image, instead of no alt at all.
    if (!alt) alt = word_value(node, "aria");
    list += " src=";
    append_url_attr(list, src ? std::string_view(*src) : std::string_view());
    attr(list, "alt", alt ? std::string_view(*alt) : std::string_view());
  } else if (tag == "link") {
    list += " href=";
    append_url_attr(list, link_target(node).value_or(default_href()));
  } else if (tag == "menu") {
    attr(list, "role", "menu");
  } else if (tag == "check") {
    attr(list, "type", "checkbox");
  } else if (tag == "input") {
    const Text* kind = word_value(node, "kind");
    attr(list, "type", kind ? std::string_view(*kind) : std::string_view("text"));
  } else if (tag == "alert") {
    attr(list, "role", "alert");
  } else if (tag == "toast") {
    attr(list, "role", "status");
    attr(list, "aria-live", "polite");
  } else if (tag == "toggle") {
    attr(list, "type", "checkbox");
    attr(list, "role", "switch");
  } else if (tag == "modal" || tag == "drawer") {
    attr(list, "role", "dialog");
    attr(list, "aria-modal", "true");
    const Arg* label = first_arg(node, Arg::Kind::Literal);
    attr(list, "aria-label", label ? std::string_view(label->text) : std::string_view("Dialog"));
  } else if (tag == "toolbar") {
    attr(list, "role", "toolbar");
  } else if (tag == "progress") {
    const Value* value = find_attr(node, "value");
    const Value* max = find_attr(node, "max");
    // A binding has no text while the template is written, so 0 and 100 hold the place of a bound
    // value or max.
    attr(list, "value", value && value->kind != Value::Kind::Binding ? value_text(*value) : "0");
    attr(list, "max", max && max->kind != Value::Kind::Binding ? value_text(*max) : "100");
  } else if (tag == "breadcrumb") {
    attr(list, "aria-label", "Breadcrumb");
  } else if (tag == "pagination") {
    attr(list, "aria-label", "Pagination");
  }
  if (!has_aria && (tag == "check" || tag == "toggle" || tag == "input" || tag == "select")) {
    // Words with a brace hold an expression, so "Rename {title}" becomes a live binding on this
    // element, while plain words go straight into the markup.
    if (std::optional<std::string> label = control_label(node)) {
      if (label->find('{') != std::string::npos)
        attr_bindings.push_back({"aria-label", n, lower_wc_text(*label, scope)});
      else
        attr(list, "aria-label", *label);
    }
  }

  bool if_seen = false;
  for (const Attr& a : node.attrs) {
    const std::string_view name = a.name;
    const Value& value = a.value;
    // The first if= counts and later ones are ignored. Only a binding makes the element's
    // visibility live; a constant records nothing. The name itself never reaches the markup, since
    // skipped_attr holds it.
    if (name == "if" && !if_seen) {
      if_seen = true;
      if (value.kind == Value::Kind::Binding) visibility = WcVisibilityBinding{n, lower_expr(value.expr, scope)};
    }
    if (skipped_attr(name)) continue;
    if (is_bool_attr(name)) {
      if ((value.kind == Value::Kind::Bool && value.boolean) || value.kind == Value::Kind::Flag) {
        list += ' ';
        list += name;
      } else if (value.kind == Value::Kind::Binding) {
        // A bound strike is recorded under a data-g- name of its own, the other boolean names
        // under themselves.
        attr_bindings.push_back({name == "strike" ? "data-g-strike" : std::string(name), n, lower_expr(value.expr, scope)});
      }
      continue;
    }
    // The renaming has to go with the exception two lines down: aria passes without asking
    // accepted_attribute, which is otherwise asked with the document's tag and name. A select's
    // placeholder is left out here because it is written as an option further down.
    const std::string_view written = name == "aria" ? std::string_view("aria-label") : std::string_view(name);
    if (name == "placeholder" && tag == "select") continue;
    if (name != "aria" && !accepted_attribute(node.tag, name)) continue;
    if (value.kind == Value::Kind::Binding) {
      // Three ways out: a binding is lowered whole, a quoted string with a brace is lowered as
      // text with holes, and the rest is static. A placeholder keeps its braces as plain
      // characters, and a bare word is not searched for them.
      attr_bindings.push_back({std::string(written), n, lower_expr(value.expr, scope)});
    } else if ((value.kind == Value::Kind::Str) && value.text.find('{') != std::string::npos &&
               name != "placeholder") {
      attr_bindings.push_back({std::string(written), n, lower_wc_text(value.text, scope)});
    } else {
      // A binding was taken by the first branch, so static_text has a value here, and a flag such
      // as a bare `title` comes out as title="".
      attr(list, written, static_text(value).value_or(""));
    }
  }

  std::optional<WcFieldBinding> field;
  if (tag == "input" || tag == "select") {
    // For a field the first literal is the name of a state, not text to show. In both reported
    // cases the element is still written, without data-g-field and without a record. The row test
    // comes first, so a field in a row is refused even when its state exists.
    if (const Arg* literal = first_arg(node, Arg::Kind::Literal)) {
      if (bindings.in_row) {
        // Rows are written anew on every update, which would take the value
        // (and the focus) away from an input while it is typed in.
        gap(bindings, node,
            "the field `" + literal->text + "` stands in a repeater row, whose markup is rewritten on "
            "every change, so it is not bound");
      } else if (std::optional<std::string> state = declared_state(bindings, literal->text)) {
        attr(list, "data-g-field", *state);
        field = WcFieldBinding{n, *state};
      } else {
        gap(bindings, node,
            "the field `" + literal->text + "` names no declared state, so it is not bound");
      }
    }
  }

  std::optional<WcAttrBinding> checked;
  std::optional<std::string_view> row_toggle;
  if (tag == "check" || tag == "toggle") {
    if (const Arg* binding = first_arg(node, Arg::Kind::Binding)) {
      checked = WcAttrBinding{"checked", n, lower_expr(parse_expr(binding->text), scope)};
      row_toggle = unicode::trim(binding->text);
      // A plain state shown by a checkbox is written back when it is clicked.
      if (!bindings.in_row && !field) {
        if (std::optional<std::string> state = declared_state(bindings, unicode::trim(binding->text))) {
          attr(list, "data-g-field", *state);
          field = WcFieldBinding{n, *state, true};
        }
      }
    }
  }

  std::optional<WcHandler> handler;
  if (!node.actions.empty()) {
    // A form acts on submit, so pressing Enter in a field counts as well as the button. Controls
    // act on change, when their new value is already in place, and the rest on click.
    std::string event = "click";
    if (tag == "form") event = "submit";
    else if (tag == "input" || tag == "select" || tag == "check" || tag == "toggle") event = "change";
    std::string js = lower_wc_action(bindings, node.actions.front(), scope,
                                     tag == "check" || tag == "toggle" ? row_toggle : std::nullopt,
                                     node.span);
    // An action that could not be lowered comes back empty. The element then gets neither the
    // attribute nor a handler, so no data-g-act points at nothing.
    if (!js.empty()) {
      // The number is the handler's index in the list. It stays right because nothing is added to
      // the list between here and the push below; with three handlers recorded this one is 3, on
      // the element and in the record alike.
      const uint64_t action = bindings.handlers.size();
      list += " data-g-act=\"";
      json::write_unsigned(list, action);
      list += '"';
      handler = WcHandler{event, action, std::move(js)};
    }
  }
  if (tag == "btn") {
    // A button inside a form submits it unless its type says otherwise, so the type is written
    // out. Only a primary button without an action submits; one with its own action is a plain
    // button even when primary.
    bool primary = false;
    for (std::string_view word : modifier_words(node)) primary = primary || word == "primary";
    attr(list, "type", primary && node.actions.empty() ? "submit" : "button");
  }

  // Records in the order #update writes them.
  if (visibility) bindings.visibility_bindings.push_back(std::move(*visibility));
  for (WcAttrBinding& b : attr_bindings) bindings.attr_bindings.push_back(std::move(b));
  if (field) bindings.field_bindings.push_back(std::move(*field));
  if (checked) bindings.attr_bindings.push_back(std::move(*checked));
  if (handler) bindings.handlers.push_back(std::move(*handler));

  const auto close_tag = [&] {
    out += "</";
    out += element;
    out += ">\n";
  };
  // The opening tag is still unclosed here, as attributes were being added to it until now. Each
  // branch below has to write its own ">" before any content.
  if (is_void(element)) {
    out += " />\n";
    return std::nullopt;
  }
  // Options come from select_options, so the node's own children and lines are not written. The
  // placeholder is an option with an empty value that is disabled: it can be displayed but not
  // chosen.
  if (tag == "select") {
    out += ">\n";
    if (const Text* placeholder = word_value(node, "placeholder")) {
      indent(out, depth + 1);
      out += "<option value=\"\" disabled>";
      append_html_text(out, *placeholder);
      out += "</option>\n";
    }
    for (const std::string& option : select_options(*bindings.document, node)) {
      indent(out, depth + 1);
      out += "<option value=";
      append_html_attr(out, option);
      out += '>';
      append_html_text(out, option);
      out += "</option>\n";
    }
    indent(out, depth);
    close_tag();
    return std::nullopt;
  }
  // With children or lines the element is a container, and its arguments change their role: the
  // first literal becomes a heading and the text a paragraph, both before the lines and children.
  // Without them the same literal or text is the element's whole content.
  if (!node.children.empty() || !node.lines.empty()) {
    out += ">\n";
    if (const Arg* literal = first_arg(node, Arg::Kind::Literal)) {
      indent(out, depth + 1);
      out += "<h3 class=\"font-medium\">";
      append_html_text(out, literal->text);
      out += "</h3>\n";
    }
    if (node.text) {
      indent(out, depth + 1);
      out += "<p class=\"mt-1 text-sm text-slate-500\">";
      append_html_text(out, *node.text);
      out += "</p>\n";
    }
    for (std::string_view line : node.lines) {
      indent(out, depth + 1);
      out += "<li>";
      append_html_text(out, line);
      out += "</li>\n";
    }
    // The element is left open. render_stack writes the closing line from this record once the
    // children are done, or at once when the node has lines but no children.
    return Closing{depth, element};
  }
  std::optional<std::string> content;
  // Text goes before a binding and a binding before a literal. The binding gets its braces back so
  // that `{count}` as an argument takes the same path through lower_wc_text as a hole in a
  // sentence.
  if (node.text) content = *node.text;
  else if (const Arg* binding = first_arg(node, Arg::Kind::Binding)) content = "{" + binding->text + "}";
  else if (const Arg* literal = first_arg(node, Arg::Kind::Literal)) content = literal->text;
  out += '>';
  // One brace makes the whole content live: for "Total {count}" the element is written empty and
  // the full sentence, not just the number, is set at run time.
  if (content && content->find('{') != std::string::npos) {
    bindings.text_bindings.push_back({n, lower_wc_text(*content, scope)});
  } else if (content) {
    append_html_text(out, *content);
  }
  close_tag();
  return std::nullopt;
}

// Nothing here is bound, so no element number is taken: the browser opens and closes a details
// element by itself.
void render_faq(const Node& node, size_t depth, std::string& out) {
  uint64_t open = 0;
  if (const Value* value = find_attr(node, "open"); value && value->kind == Value::Kind::Number) {
    const double v = value->number;
    // open= counts from 1 and 0 opens none, so open=2 opens the second line and 2.7 does too. The
    // negated test also sends NaN to 0. The upper bound is 2^64 as a double; converting a value
    // that large would be undefined, so it is clamped.
    open = !(v > 0) ? 0 : v >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(v);
  }
  indent(out, depth);
  out += "<div class=\"mt-8 divide-y divide-slate-200 border-y border-slate-200\">\n";
  uint64_t i = 0;
  for (std::string_view line : node.lines) {
    ++i;
    // The first bar splits the line, so "Why | a | b" has the answer "a | b". Without a bar the
    // whole line is the question, as substr takes npos for the full length, and the answer is
    // empty.
    const size_t bar = line.find('|');
    const std::string_view question = unicode::trim(std::string_view(line).substr(0, bar));
    const std::string_view answer =
        bar == std::string::npos ? std::string_view() : unicode::trim(std::string_view(line).substr(bar + 1));
    indent(out, depth + 1);
    out += i == open ? "<details class=\"py-4\" open>\n" : "<details class=\"py-4\">\n";
    indent(out, depth + 2);
    out += "<summary class=\"cursor-pointer text-sm font-medium text-slate-900\">";
    append_html_text(out, question);
    out += "</summary>\n";
    indent(out, depth + 2);
    out += "<p class=\"mt-2 text-sm text-slate-600\">";
    append_html_text(out, answer);
    out += "</p>\n";
    indent(out, depth + 1);
    out += "</details>\n";
  }
  indent(out, depth);
  out += "</div>\n";
}

void render_tabs(WcBindings& bindings, const Node& node, size_t depth, std::string& out) {
  const Arg* literal = first_arg(node, Arg::Kind::Literal);
  if (!literal) {
    gap(bindings, node, "`tabs` with no state");
    return;
  }
  const State* state = find_state(*bindings.document, literal->text);
  // A state with fewer than two members has nothing to switch between. Like the missing literal
  // above, this is reported before a number, a handler or markup is written.
  if (!state || state->domain.size() < 2) {
    gap(bindings, node, "`tabs " + literal->text + "` needs an enumerated state with at least two members");
    return;
  }
  const std::string key(bindings.names->written(state->name));
  indent(out, depth);
  out += "<div role=\"tablist\"";
  class_attr(out, class_value(bindings, "tabs", modifier_words(node)));
  out += ">\n";
  // Fetched once before the loop, since all the buttons share the same classes.
  const std::string& button_classes = class_value(bindings, "btn", {"outline"});
  for (const Text& member : state->domain) {
    const uint64_t n = bindings.next_element++;
    const uint64_t action = bindings.handlers.size();
    const std::string quoted = js_quote(member);
    // For `state tab=home|settings` the first button's click runs this.#set({ tab: "home" }) and
    // its aria-pressed follows s.tab === "home". The handler is pushed inside the loop, so the
    // next member reads the next index from the list's size.
    bindings.handlers.push_back({"click", action, "this.#set({ " + key + ": " + quoted + " });"});
    bindings.attr_bindings.push_back({"aria-pressed", n, "s." + key + " === " + quoted});
    indent(out, depth + 1);
    out += "<button data-g-id=\"";
    json::write_unsigned(out, n);
    out += "\" data-g-act=\"";
    json::write_unsigned(out, action);
    out += "\" type=\"button\" role=\"tab\" class=";
    out += button_classes;
    out += '>';
    append_html_text(out, member);
    out += "</button>\n";
  }
  indent(out, depth);
  out += "</div>\n";
}

void render_tier(WcBindings& bindings, const Node& node, size_t depth, std::string& out) {
  // Only the action is dropped: after the report the card is still written in full.
  if (!node.actions.empty()) {
    gap(bindings, node,
        std::string(tier_action_gap));
  }
  std::string_view parts[3];
  // The first three literals count and further ones are ignored. They are shown in another order
  // than given: "Pro" "$9" "For teams" puts the heading first, then "For teams", then the large
  // "$9". A missing one leaves its element empty.
  size_t found = 0;
  for (const Arg& arg : node.args)
    if (arg.kind == Arg::Kind::Literal && found < 3) parts[found++] = arg.text;
  const Text* cta = word_value(node, "cta");
  const Arg* route = first_arg(node, Arg::Kind::Route);
  bool featured = false;
  for (std::string_view word : modifier_words(node)) featured = featured || word == "featured";
  auto line = [&](size_t level, std::string_view open, std::string_view text, std::string_view close) {
    indent(out, depth + level);
    out += open;
    append_html_text(out, text);
    out += close;
  };
  indent(out, depth);
  out += featured ? "<div class=\"rounded-xl border-2 border-slate-900 p-6 shadow-sm\">\n"
                  : "<div class=\"rounded-xl border border-slate-200 p-6\">\n";
  line(1, "<h3 class=\"font-medium\">", parts[0], "</h3>\n");
  line(1, "<p class=\"mt-1 text-sm text-slate-500\">", parts[2], "</p>\n");
  line(1, "<p class=\"mt-4 text-3xl font-semibold\">", parts[1], "</p>\n");
  indent(out, depth + 1);
  out += "<ul class=\"mt-6 space-y-2 text-sm text-slate-600\">\n";
  for (std::string_view feature : node.lines) line(2, "<li>&bull; ", feature, "</li>\n");
  indent(out, depth + 1);
  out += "</ul>\n";
  indent(out, depth + 1);
  out += "<a href=";
  append_url_attr(out, route ? std::string_view(route->text) : std::string_view("#"));
  out += featured ? " class=\"mt-6 block rounded-md bg-slate-900 px-4 py-2 text-center text-sm font-medium text-white\">"
                  : " class=\"mt-6 block rounded-md border border-slate-300 px-4 py-2 text-center text-sm font-medium text-slate-700\">";
  append_html_text(out, cta ? std::string_view(*cta) : std::string_view("Choose"));
  out += "</a>\n";
  indent(out, depth);
  out += "</div>\n";
}

void render_stat(WcBindings& bindings, const Node& node, size_t depth, const ExprScope& scope,
                 std::string& out) {
  const std::vector<std::string_view> modifiers = modifier_words(node);
  indent(out, depth);
  out += "<dl class=";
  out += class_value(bindings, "stat", modifiers);
  out += ">\n";
  const Arg* label = nullptr;
  const Arg* value = nullptr;
  // The first literal or binding is the label and the second the value, whichever kind each is.
  // Other arguments do not take a place, so they may stand in between.
  for (const Arg& arg : node.args) {
    if (arg.kind != Arg::Kind::Literal && arg.kind != Arg::Kind::Binding) continue;
    if (!label) label = &arg;
    else if (!value) value = &arg;
  }
  // Both parts take a number, even for fixed text. A bound part is written empty and filled
  // through its text binding, so `stat "Open" {count}` has its label in the markup and its value
  // set at run time.
  auto part = [&](const Arg* arg, std::string_view element, std::string_view class_tag) {
    const uint64_t n = bindings.next_element++;
    indent(out, depth + 1);
    out += '<';
    out += element;
    out += " data-g-id=\"";
    json::write_unsigned(out, n);
    out += "\" class=";
    out += class_value(bindings, class_tag, modifiers);
    out += '>';
    if (arg->kind == Arg::Kind::Literal)
      append_html_text(out, arg->text);
    else
      bindings.text_bindings.push_back({n, lower_expr(parse_expr(arg->text), scope)});
    out += "</";
    out += element;
    out += ">\n";
  };
  if (label) part(label, "dt", "stat-label");
  if (label && value) part(value, "dd", "stat-value");
  if (const Attr* delta = first_attr(node, "delta")) {
    const uint64_t n = bindings.next_element++;
    indent(out, depth + 1);
    out += "<dd data-g-id=\"";
    json::write_unsigned(out, n);
    out += "\" class=";
    out += class_value(bindings, "stat-delta", modifiers);
    out += '>';
    if (delta->value.kind == Value::Kind::Binding)
      bindings.text_bindings.push_back({n, lower_expr(delta->value.expr, scope)});
    else
      append_html_text(out, static_text(delta->value).value_or(""));
    out += "</dd>\n";
  }
  indent(out, depth);
  out += "</dl>\n";
}

// One piece of work on the stack: a node to render at `depth`, or, with a null node, the closing
// line of a container. A closing frame carries its depth in `close`, and its own depth is not
// read.
struct Frame {
  const Node* node;  // null: `close` is written
  size_t depth;
  Closing close;
};

// Declared ahead because this function and render_repeater call each other. The calls stay one
// level deep, as a repeater inside a row is refused before it renders anything.
void render_stack(WcBindings& bindings, std::vector<Frame>& stack, const ExprScope& scope,
                  OutputBudget& budget, std::string& out);

// A page's collector has no `page` and stands for itself. A row's collector has empty
// resource_names and done_fields of its own, so those two must be read through here.
const WcBindings& page_of(const WcBindings& bindings) {
  return bindings.page ? *bindings.page : bindings;
}

bool names_resource(const WcBindings& bindings, std::string_view name) {
  return bindings.resource_lookup->holds(page_of(bindings).resource_names, name);
}

// The rows a repeater shows, read from "s.": the resource's, filtered by its
// where= state when the filter can be lowered.
std::string repeater_rows(WcBindings& bindings, const Node& node, std::string_view source,
                          const TypeFieldNames& row_type) {
  const std::string rows = "s." + std::string(bindings.names->written(source));
  const Value* where = find_attr(node, "where");
  if (!where || where->kind != Value::Kind::Binding) return rows;
  // This scope gets no state prefix because "s." is put in front of the result by hand below, and
  // the bare text also serves as the name in the report.
  ExprScope plain;
  plain.names = bindings.names;
  const std::string w = lower_expr(where->expr, plain);
  const Expr& expr = where->expr;
  // Only a plain name can be a state with a domain. For `{a.b}` or a larger expression this stays
  // null, and the filter is asked with an empty domain and no text fields.
  const State* state = expr.kind == Expr::Kind::Path && expr.segments.empty()
                           ? find_state(*bindings.document, expr.text)
                           : nullptr;
  const std::optional<std::string> done = done_field_of(page_of(bindings).done_fields.get(), source);
  const std::optional<std::string> pipeline = filter_pipeline(
      rows, "s." + w, state ? std::span<const Text>(state->domain) : std::span<const Text>(), row_type.names,
      state ? text_fields(*bindings.document, *bindings.decls, source, state->name) : std::vector<std::string>{}, done,
      state ? std::string_view(state->name) : std::string_view(w), &row_type);
  // A filter that cannot be lowered leaves the full list, with a report, instead of an empty one.
  if (!pipeline) {
    gap(bindings, node,
        "`where={" + w + "}` — the row type has no `" + w +
            "` field and the domain is not the open/done idiom, so the list is not filtered");
    return rows;
  }
  // One line: the pipeline's line ends and runs of blanks become one blank.
  std::string line;
  bool blank = false;
  for (char c : *pipeline) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      // A blank is only remembered here and written before the next visible character. Leading
      // blanks are dropped because the line is still empty, and trailing ones because nothing
      // follows: "a\n  .b " becomes "a .b".
      blank = !line.empty();
      continue;
    }
    if (blank) line += ' ';
    blank = false;
    line += c;
  }
  return line;
}

void render_repeater(WcBindings& bindings, const Node& node, size_t depth, const ExprScope& page,
                     OutputBudget& budget, std::string& out) {
  const Arg* literal = first_arg(node, Arg::Kind::Literal);
  if (!literal) {
    gap(bindings, node, "a repeater with no source");
    return;
  }
  const Text& source = literal->text;
  // This refusal and the next come before the handlers are moved away and before a number is
  // taken, so a refused repeater leaves the collector as it was.
  if (!names_resource(bindings, source)) {
    gap(bindings, node,
        "`" + node.tag + "` over the derived array `" + source +
            "`: this backend emits a class body, so the `js` block computing it has nowhere to live — "
            "use `raw wc` for a method that returns the rows");
    return;
  }
  if (bindings.in_row) {
    gap(bindings, node,
        "`" + node.tag + " " + source + "` inside a repeater row: the rows are written from one template, "
        "which cannot hold a repeater of its own");
    return;
  }
  const TypeFieldNames& row_fields = repeater_row_fields(*bindings.decls, node);
  const std::vector<std::string>& fields = row_fields.names;
  const std::string rows = repeater_rows(bindings, node, source, row_fields);

  std::optional<std::string> empty;
  std::vector<const Node*> templates;
  for (const Node& child : node.children) {
    // An `empty` child is not part of a row: the first one gives the text for a list without rows
    // and further ones are ignored. The other children, in their order, make up the row's
    // template.
    if (child.tag != "empty") {
      templates.push_back(&child);
    } else if (!empty) {
      if (child.text) empty = *child.text;
      else if (const Arg* text = first_arg(child, Arg::Kind::Literal)) empty = text->text;
      else empty = std::string("Nothing here yet.");
    }
  }

  // The rows share the page's counters, so that no row element or handler
  // takes a number the page's own elements and handlers have.
  WcBindings row;
  row.page = &page_of(bindings);
  // Moved, not copied, so until they are moved back the page's own list is empty and nothing may
  // be added to it. With two handlers on the page, the first one in the row takes index 2. The
  // row's text, attribute and visibility bindings start empty, since they go into its template.
  row.handlers = std::move(bindings.handlers);
  row.document = bindings.document;
  row.names = bindings.names;
  row.notes = bindings.notes;
  row.next_element = bindings.next_element;
  row.in_row = true;
  row.class_cache = bindings.class_cache;
  row.element_classes = bindings.element_classes;
  row.domains = bindings.domains;
  row.resource_lookup = bindings.resource_lookup;
  row.decls = bindings.decls;
  row.row_scopes = bindings.row_scopes;
  // Every scope of the page reads the same collections, and a row scope
  // differs from another only in its fields.
  auto [made, fresh] = bindings.row_scopes->try_emplace(&fields);
  // The key is the address of the field list in the declaration index, so repeaters over one row
  // type share a scope that is filled by the first of them. The index must therefore outlive the
  // map. A std::map keeps its entries in place, so the reference below stays valid.
  if (fresh) {
    made->second = ExprScope(fields).with_collections_of(page).with_done_fields(page_of(bindings).done_fields);
    made->second.state_prefix = "this.#state.";
    made->second.names = bindings.names;
  }
  const ExprScope& scope = made->second;

  const bool table = node.tag == "table";
  std::string markup;
  std::string td_open;
  if (table) {
    // In a table each child of the repeater is one cell, and the opening tag is the same for all
    // of them. In a list the children follow each other directly.
    td_open = "<td class=";
    td_open += class_value(bindings, "td", {});
    td_open += ">\n";
  }
  for (const Node* child : templates) {
    if (table) markup += td_open;
    // Each child gets a stack of its own, so that its closing tags are written before the cell's.
    // Depth starts at 0 because this markup goes into a template, not into the page at this place.
    std::vector<Frame> stack{{child, 0, {}}};
    render_stack(row, stack, scope, budget, markup);
    if (table) markup += "</td>\n";
  }
  // Handlers and counter come back together, with those of the row added. Without this the page's
  // next elements would repeat the row's numbers.
  bindings.handlers = std::move(row.handlers);
  bindings.next_element = row.next_element;

  // The number of the element that holds the rows is taken after those of the row: if the page
  // stood at 5 and the row used 5 and 6, this is 7. No field or list binding needs passing on, as
  // neither is recorded inside a row.
  const uint64_t n = bindings.next_element++;
  bindings.list_bindings.push_back(WcListBinding{
      std::string(bindings.names->written(source)), rows,
      render_wc_attrs(markup, row.text_bindings, row.attr_bindings, row.visibility_bindings),
      empty.value_or("Nothing here yet."), n, table, row_fields.keyed ? "item.id" : "i"});

  // The repeater's own if= hides all of it: the list, or the table with its head.
  std::optional<uint64_t> shown;
  if (const Value* visible = find_attr(node, "if"); visible && visible->kind == Value::Kind::Binding) {
    // The ul that holds the rows is also the outermost element of a list, so one number serves
    // both. In a table the rows go into the tbody, so the table itself needs a second number to be
    // hidden with its head. The condition is read in the page's scope, since no row exists there.
    shown = table ? bindings.next_element++ : n;
    bindings.visibility_bindings.push_back({*shown, lower_expr(visible->expr, page)});
  }
  const std::string& classes = class_value(bindings, node.tag, modifier_words(node));
  indent(out, depth);
  if (!table) {
    out += "<ul data-g-id=\"";
    json::write_unsigned(out, n);
    out += "\" class=";
    out += classes;
    out += "></ul>\n";
    return;
  }
  check_table_cols(*bindings.notes, kBackend, node, templates.size());
  // A table carries an id of its own only when an if= refers to it; the tbody has one in either
  // case, as the rows are put there at run time.
  out += "<table ";
  if (shown) {
    out += "data-g-id=\"";
    json::write_unsigned(out, *shown);
    out += "\" ";
  }
  out += "class=";
  out += classes;
  out += ">\n";
  if (std::optional<std::string> head = table_head(node, std::string(depth * 2, ' '), "class")) out += *head;
  indent(out, depth + 1);
  out += "<tbody data-g-id=\"";
  json::write_unsigned(out, n);
  out += "\"></tbody>\n";
  indent(out, depth);
  out += "</table>\n";
}

void render_stack(WcBindings& bindings, std::vector<Frame>& stack, const ExprScope& scope,
                  OutputBudget& budget, std::string& out) {
  // The budget is asked before each frame, not while one is written, so a single frame can go past
  // it. When it is used up the loop ends with frames still on the stack, and their closing tags
  // are not written.
  while (!stack.empty() && budget.fits(out.size())) {
    Frame frame = std::move(stack.back());
    stack.pop_back();
    if (!frame.node) {
      indent(out, frame.close.depth);
      out += "</";
      out += frame.close.element;
      out += ">\n";
      continue;
    }
    const Node& node = *frame.node;
    const std::string_view tag = node.tag;
    if (tag == "js") {
      gap(bindings, node,
          "a `js` block is component-body code and this backend emits a class body — use `raw wc` "
          "for a method");
    } else if (tag == "raw") {
      const Arg* target = first_arg(node, Arg::Kind::Literal);
      // A block for another target is passed over without a report. One that names no target
      // counts as meant for this backend too.
      if (target && target->text != "wc") continue;
      if (!raw_block_writable(*bindings.document, node, kBackend, RawTarget::Html, *bindings.notes)) continue;
      // The lines go out unescaped, as a raw block is markup already; only the indentation is
      // added. That is why raw_block_writable has to agree first.
      for (std::string_view line : node.lines) {
        indent(out, frame.depth);
        out += line;
        out += '\n';
      }
    } else if (tag == "faq") {
      render_faq(node, frame.depth, out);
    } else if (tag == "tabs") {
      render_tabs(bindings, node, frame.depth, out);
    } else if (tag == "tier") {
      render_tier(bindings, node, frame.depth, out);
    } else if (tag == "stat") {
      render_stat(bindings, node, frame.depth, scope, out);
    } else if (tag == "list" || tag == "table") {
      render_repeater(bindings, node, frame.depth, scope, budget, out);
    } else {
      if (std::optional<Closing> close = render_element(bindings, node, frame.depth, scope, out)) {
        // The closing goes on first and the children in reverse, because the last frame pushed is
        // the first taken. For children a and b the stack holds close, b, a, and the output is a,
        // b, close.
        stack.push_back({nullptr, 0, *close});
        for (size_t i = node.children.size(); i-- > 0;)
          stack.push_back({&node.children[i], frame.depth + 1, {}});
      }
    }
  }
}

}  // namespace

void render_wc_nodes(WcBindings& bindings, std::span<const Node> nodes, size_t depth,
                     const ExprScope& scope, OutputBudget& budget, std::string& out) {
  // The shared helpers made here live on this call's stack and are lent to the collector only
  // where its pointer is null. One the caller set is kept, so its cache carries over between
  // calls. The renderers above use these pointers without testing them, so they must be in place
  // before the first node.
  std::unordered_map<std::string, std::string> classes;
  if (!bindings.class_cache) bindings.class_cache = &classes;
  // The same text class_value makes for the element's tag, words and
  // layout, found without building a key.
  ClassCache element_classes([](std::string_view text) { return html_attr(unicode::trim(text)); }, true);
  if (!bindings.element_classes) bindings.element_classes = &element_classes;
  const DomainIndex domains;
  if (!bindings.domains) bindings.domains = &domains;
  const NameLookup resources(page_of(bindings).resource_names);
  if (!bindings.resource_lookup) bindings.resource_lookup = &resources;
  std::map<const std::vector<std::string>*, ExprScope> row_scopes;
  if (!bindings.row_scopes) bindings.row_scopes = &row_scopes;
  // The emit's, when it made one for its whole run.
  std::optional<DeclIndex> decls;
  // Built only when the caller gave none. The optional also tells the end of the function whether
  // there is a local index to take back.
  if (!bindings.decls) bindings.decls = &decls.emplace(*bindings.document);
  std::vector<Frame> stack;
  for (size_t i = nodes.size(); i-- > 0;) stack.push_back({&nodes[i], depth, {}});
  render_stack(bindings, stack, scope, budget, out);
  // Each pointer is cleared only if it still refers to the local object. Left in place it would
  // dangle once this function returns, and a later call with the same collector would take it for
  // one the caller had set.
  if (bindings.class_cache == &classes) bindings.class_cache = nullptr;
  if (bindings.element_classes == &element_classes) bindings.element_classes = nullptr;
  if (bindings.domains == &domains) bindings.domains = nullptr;
  if (bindings.resource_lookup == &resources) bindings.resource_lookup = nullptr;
  if (bindings.row_scopes == &row_scopes) bindings.row_scopes = nullptr;
  if (decls && bindings.decls == &*decls) bindings.decls = nullptr;
}

}  // namespace vell::wc
