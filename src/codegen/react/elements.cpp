// Every node the dispatch does not lower itself: the escape hatches, tags
// without an element, and ordinary elements with their classes, attributes,
// field bindings, event handler, text and children.
#include <optional>
#include <string>

#include "syntax/concat.h"
#include "codegen/lib.h"
#include "codegen/react/actions.h"
#include "codegen/raw_markup.h"
#include "codegen/react/context.h"
#include "codegen/react/markup.h"
#include "codegen/escape.h"
#include "codegen/names.h"
#include "codegen/tables.h"
#include "codegen/theme.h"
#include "registry/lib.h"
#include "syntax/unicode.h"

namespace vell::react {
namespace {

// The kinds whose `text` can be used as words. render_element asks this before it takes cols=,
// busy= or placeholder= as text, so a number, a flag or a binding there is passed over.
bool is_text(const Value& value) {
  return value.kind == Value::Kind::Str || value.kind == Value::Kind::Word;
}

// Names whose value must reach React as true or false. A quoted "false" would be a non-empty
// string and so count as true.
bool boolean_attr(std::string_view name) {
  return name == "hidden" || name == "disabled" || name == "readonly" || name == "required";
}

// The node's own attribute as the element writes it; none when the tag does
// not take it. `loading` is no attribute React's types give any element.
std::optional<std::string> own_attr(const Node& node, const Attr& attr, const ExprScope& scope) {
  const std::string_view name = attr.name;
  if (name == "loading" || !accepted_attribute(node.tag, name)) return std::nullopt;
  const Value& value = attr.value;
  const std::string written(attribute_spelling(name, AttrTarget::Jsx));
  // A bare `disabled` stays a bare name, which JSX reads as true. A binding is wrapped in
  // Boolean() so that a missing or text value still gives a boolean. Any other kind is judged by
  // its text: `disabled=false` written as a word gives ={false}, while `disabled=no` gives
  // ={true}.
  if (boolean_attr(name)) {
    switch (value.kind) {
      case Value::Kind::Flag: return written;
      case Value::Kind::Bool: return concat({written, value.boolean ? "={true}" : "={false}"});
      case Value::Kind::Binding:
        return concat({written, "={Boolean(", lower_expr(value.expr, scope), ")}"});
      default: return concat({written, value.text == "false" ? "={false}" : "={true}"});
    }
  }
  // jsx_value_attr would write a number or a boolean in braces and a flag as the bare name. An
  // attribute that takes text needs a string, so these kinds are turned into their text first.
  if (takes_text(name) && (value.kind == Value::Kind::Number || value.kind == Value::Kind::Bool ||
                           value.kind == Value::Kind::Flag))
    return text_attr(written, value_text(value));
  return jsx_value_attr(written, value, scope);
}

// The accepted accessible name of a field or control without aria=.
std::optional<std::string> written_label(const Node& node, const ExprScope& scope) {
  std::optional<std::string> label = written_label_text(node);
  if (!label) return std::nullopt;
  // The label goes through a Str value so that its holes are lowered like those of a written
  // attribute. `label` has to stay alive until jsx_value_attr has returned its own string.
  Value value;
  value.kind = Value::Kind::Str;
  value.text = Text::borrow(*label);
  return jsx_value_attr("aria-label", value, scope);
}

// The flag a busy label follows: the own action's resource, else the form's.
std::string busy_flag(const ReactContext& context, const Node& node) {
  // Only the first action counts, up to its first dot: `orders.create` gives the root `orders`,
  // and an action without a dot is its own root. A root holding =, + or - is an assignment such as
  // `count+=1`, not a resource, and falls through to the form's flag.
  if (!node.actions.empty()) {
    const std::string_view action = node.actions.front();
    const std::string_view root = action.substr(0, action.find('.'));
    if (root.find_first_of("=+-") == std::string_view::npos) {
      const ResourceSymbols* resource = context.symbols.resource(root);
      if (resource && context.busy.count(root)) return resource->saving;
    }
  }
  // Without a resource or a form to follow, the condition is the literal false, so the leaf that
  // asked still compiles and shows its ordinary text.
  if (context.form_busy) return *context.form_busy;
  return "false";
}

// Judged by the document's tag, not by the element written for it: `check` and `toggle` end here
// as `input` does. render_element returns right after closing such a tag, so it must have written
// every attribute by then.
bool self_closing(std::string_view tag) {
  return tag == "img" || tag == "input" || tag == "check" || tag == "toggle" || tag == "divider";
}

}  // namespace

// Lowers the node's first action to statements, once per action text and scope. The node must have
// an action, since front() is called without a test.
const std::string& node_action(ReactContext& context, const Node& node, const ExprScope& scope) {
  const std::string_view action = node.actions.front();
  if (const std::string* kept = context.actions.find(action, scope)) return *kept;
  ActionContext actions{context.document, context.symbols, context.notes, &context.domains, &context.decls};
  // A lowering that added notes is handed back without being kept. Were it cached, a second node
  // with the same action would find it and its own note, with its own span, would be lost.
  const size_t notes = context.notes.size();
  std::string lowered = lower_react_action(actions, action, node.span, scope);
  if (context.notes.size() != notes) return context.actions.pass(std::move(lowered));
  return context.actions.keep(action, scope, {}, std::move(lowered));
}

// Writes a tag whose registry entry names a component. Attributes are gathered in a list before
// anything is written, because the class found late must come first and the choice between a
// closed tag and an open one depends on the children and text left over.
void render_component(ReactContext& context, const Node& node, const ComponentDef& def,
                      size_t level, const ExprScope& scope) {
  Markup& m = context.markup;
  const std::string& element = *def.element;
  std::vector<std::string> attrs;
  for (const ElementAttr& fixed : element_attrs(node.tag, node).attributes)
    attrs.push_back(text_attr(attribute_spelling(fixed.name, AttrTarget::Jsx), fixed.value));
  if (const Arg* anchor = first_arg(node, Arg::Kind::Anchor)) attrs.push_back(text_attr("id", anchor->text));
  for (const Attr& attr : node.attrs) {
    const std::string_view name = attr.name;
    if (name == "w" || name == "where" || name == "gap" || name == "cols" || name == "busy" ||
        name == "sort" || name == "if" || name == "hidden" || name == "strike" || name == "loading")
      continue;
    if (name == "aria") {
      attrs.push_back(jsx_value_attr("aria-label", attr.value, scope));
      continue;
    }
    // The entry's own props, never an event handler.
    bool declared = name.size() < 2 || (name[0] | 0x20) != 'o' || (name[1] | 0x20) != 'n';
    // Setting bit 0x20 folds ASCII case, so `onClick` and `ONCLICK` are both refused even when
    // def.attrs lists them. Handlers come only from the state binding and the actions below.
    bool own_prop = false;
    for (const std::string& own : def.attrs) own_prop = own_prop || own == name;
    if (declared && own_prop)
      attrs.push_back(jsx_value_attr(name, attr.value, scope));
  }
  const Arg* literal = first_arg(node, Arg::Kind::Literal);
  // The literal that becomes the label is spent: `labelled` also keeps it from being written again
  // as content. An aria= on the node wins, and the literal then stays content.
  const bool labelled = def.a11y.requires_label && !find_attr(node, "aria") && literal;
  if (labelled) attrs.push_back(text_attr("aria-label", literal->text));
  if (const std::string_view classes = context.class_attrs.tag_classes(node.tag, node); !classes.empty())
    attrs.insert(attrs.begin(), std::string(classes));
  // A field binds only to a state the document declares.
  const State* bound = def.kind == Kind::Field && literal ? find_state(context.document, literal->text) : nullptr;
  // The component's onChange gets the setter itself, so it is called with whatever the component
  // passes. The plain elements in render_element read e.target.value from an event instead.
  if (bound) {
    const StateSymbols& names = *context.symbols.state(bound->name);
    attrs.push_back(concat({"value={", names.var, "}"}));
    attrs.push_back(concat({"onChange={", names.setter, "}"}));
    const std::vector<std::string> options = select_options(context.document, node);
    if (!options.empty()) {
      std::string list = "options={[";
      for (size_t i = 0; i < options.size(); ++i) {
        if (i) list += ", ";
        append_js_quote(list, options[i]);
      }
      list += "]}";
      attrs.push_back(std::move(list));
    }
  }
  if (!node.actions.empty()) {
    const std::string& statements = node_action(context, node, scope);
    if (!statements.empty()) {
      // The callback follows the registry's kind: change for a field, selection for a container,
      // click for everything else. The arrow takes no parameter, so the statements cannot use what
      // the component passes.
      const std::string_view event = def.kind == Kind::Field       ? "onChange"
                                     : def.kind == Kind::Container ? "onSelect"
                                                                   : "onClick";
      attrs.push_back(concat({event, "={() => { ", statements, "; }}"}));
    }
  }
  std::string open = concat({"<", element});
  for (const std::string& attr : attrs) {
    open += ' ';
    open += attr;
  }
  // The `option` children of a bound field are left out, as its choices go in the options= prop.
  // If nothing else remains, the field is written on one line like a childless node.
  std::vector<const Node*> children;
  for (const Node& child : node.children)
    if (!bound || !tag_is(child, "option")) children.push_back(&child);
  if (children.empty()) {
    // This may view a kept text, which is valid only until the next kept call, so the line is
    // written straight away.
    std::string_view content;
    if (!bound && !labelled) {
      if (node.text)
        content = kept_jsx_text(context, *node.text, scope);
      else if (literal)
        content = kept_literal_jsx_text(context, node, literal->text, scope);
    }
    if (content.empty())
      m.line(level, {open, " />"});
    else
      m.line(level, {open, ">", content, "</", element, ">"});
    return;
  }
  m.line(level, {open, ">"});
  // Work is taken from the back: the closing tag goes in first and the children last to first, so
  // for children A and B the order of output is A, B, close.
  push_close(context, element, level);
  for (auto it = children.rbegin(); it != children.rend(); ++it) push_node(context, **it, level + 1, scope);
}

// Tries the forms in order: raw lines, a registry component, a tag without an element, then an
// ordinary element. Only the last writes into an open line, and its children are queued on the
// work list rather than rendered by recursion.
void render_element(ReactContext& context, const Node& node, size_t level, const ExprScope& scope) {
  Markup& m = context.markup;
  if (tag_is(node, "raw")) {
    for (std::string_view text : node.lines) m.raw_line(level, text);
    return;
  }
  // A null entry records that the tag is no component, so the registry is asked once per tag for
  // either answer.
  const auto [entry, added] = context.components.try_emplace(node.tag, nullptr);
  if (added) {
    const ComponentDef* def = context.registry.get(node.tag);
    if (def && is_component_element(*def)) entry->second = def;
  }
  if (entry->second) {
    render_component(context, node, *entry->second, level, scope);
    return;
  }
  const ElementAttrs element_info(node.tag, node);
  if (!element_info.element) {
    m.line(level, {"{/* TODO(vell): `", node.tag, "` is not lowered yet */}"});
    gap(context, node, concat({"does not yet lower tag `", node.tag, "`"}));
    return;
  }
  const Arg* route = first_arg(node, Arg::Kind::Route);
  const Arg* anchor = first_arg(node, Arg::Kind::Anchor);
  // A button that only goes somewhere is a link.
  const bool link_button = tag_is(node, "btn") && node.actions.empty() && (route || anchor);
  const std::string_view element = link_button ? std::string_view("a") : *element_info.element;

  // The theme classes of the tag and modifiers, asked for only by the rare
  // forms that build on them; the done= or strike= form is kept whole.
  const auto theme = [&] { return context.classes.tag_classes(node.tag, node); };
  // The last done= or strike= that applies wins, since each assigns the whole attribute.
  // done=false is skipped and leaves an earlier strike= in force; a bare `done` gives the fixed
  // condition true. strike= takes part only as a binding.
  std::optional<std::string> conditional;
  for (const Attr& attr : node.attrs) {
    const std::string_view name = attr.name;
    const Value& value = attr.value;
    if (name == "done") {
      if (value.kind == Value::Kind::Bool && !value.boolean) continue;
      const std::string condition =
          value.kind == Value::Kind::Binding ? lower_expr(value.expr, scope) : "true";
      conditional = concat({"className={`", template_text(theme()), " ${", condition,
                            " ? \"text-slate-900\" : \"\"}`}"});
    } else if (name == "strike") {
      if (value.kind != Value::Kind::Binding) continue;
      conditional =
          concat({"className={`", template_text(theme()), " ${", lower_expr(value.expr, scope),
                  " ? \"line-through text-slate-400\" : \"\"}`}"});
    }
  }

  // The opening tag is written into its line as its attributes are made,
  // the class attribute first.
  std::string& open = m.open_line(level);
  // From here until close_line, `open` is the markup's current line. Every way out must finish the
  // tag, call close_line, and only then write further lines with m.line.
  open += '<';
  open += element;
  // One call writes one attribute: a space, then the pieces joined without separators. The pieces
  // may view temporaries, as they are copied before the call ends.
  const auto add = [&open](std::initializer_list<std::string_view> pieces) {
    open += ' ';
    for (std::string_view piece : pieces) open += piece;
  };
  if (conditional) {
    add({*conditional});
  } else if (const Value* cols = find_attr(node, "cols"); cols && is_text(*cols)) {
    // A cols= naming its columns as a word is React's own layout class;
    // every other combination is the shared one.
    std::string text(theme());
    // Theme and layout can name the same class, so the joined text is deduplicated before it is
    // written: `grid p-2` with `grid gap-4` keeps one `grid`. An empty result writes no attribute.
    for (const std::string& layout : layout_classes(node, true)) {
      if (!text.empty()) text += ' ';
      text += layout;
    }
    if (const std::string classes = class_attr_or_none(dedupe_words(text)); !classes.empty()) add({classes});
  } else if (const std::string_view classes = context.class_attrs.node_classes(node); !classes.empty()) {
    add({classes});
  }

  if (link_button) {
    // A route wins over an anchor; the anchor `top` alone gives the href `#top`. In a link the
    // anchor is a target, while in any other element it becomes the element's own id below.
    add({text_attr("href", route ? std::string(route->text) : concat({"#", anchor->text}))});
  } else {
    // An empty `src` would make the browser fetch the page itself again.
    for (const ElementAttr& fixed : element_info.attributes) {
      // An empty source is dropped before the check is asked, so the check sees only real sources.
      // Dropping `src` leaves the element and its other attributes in place.
      if (fixed.name == "src" &&
          (fixed.value.empty() ||
           !image_source_writable(context.document, node, fixed.value, "react", context.notes)))
        continue;
      open += ' ';
      append_text_attr(open, attribute_spelling(fixed.name, AttrTarget::Jsx), fixed.value);
    }
    if (anchor) {
      open += ' ';
      append_text_attr(open, "id", anchor->text);
    }
  }

  std::optional<std::string_view> busy_label;
  for (const Attr& attr : node.attrs) {
    const std::string_view name = attr.name;
    const Value& value = attr.value;
    // These names are not passed on as attributes. done=, strike= and cols= have already shaped
    // the class, and `src` may be written only by the loop above, after its check.
    if (name == "id" || name == "of" || name == "if" || name == "cta" || name == "src" ||
        name == "alt" || name == "kind" || name == "open" || name == "sort" || name == "where" ||
        name == "delta" || name == "w" || name == "gap" || name == "cols" || name == "done" ||
        name == "strike")
      continue;
    // For a select this text becomes a disabled first option further down.
    if (name == "placeholder" && tag_is(node, "select")) continue;
    if (name == "aria") {
      add({jsx_value_attr("aria-label", value, scope)});
    } else if (name == "busy") {
      // The last busy= decides: one that is not text clears a label set by an earlier one. Only
      // the leaf form at the end uses it.
      busy_label.reset();
      if (is_text(value)) busy_label = value.text;
    } else if (name == "current") {
      if (value.kind == Value::Kind::Bool && !value.boolean) continue;
      add({"aria-current=\"step\""});
    } else if (name == "value" && (tag_is(node, "input") || tag_is(node, "select")) &&
               first_arg(node, Arg::Kind::Literal) &&
               find_state(context.document, first_arg(node, Arg::Kind::Literal)->text)) {
      // A bound field's value is its state.
      continue;
    } else if (name == "type" && link_button) {
      // The element is now an anchor, so the button's type no longer applies.
      continue;
    } else if (std::optional<std::string> written = own_attr(node, attr, scope)) {
      add({*written});
    }
  }

  if (std::optional<std::string> label = written_label(node, scope)) add({*label});

  // Field bindings, only to a state the document declares.
  bool bound = false;
  if (tag_is(node, "input") || tag_is(node, "select")) {
    // This is the same test that skipped value= in the attribute loop. The two must stay alike, or
    // a field would get the attribute twice or lose it.
    const Arg* literal = first_arg(node, Arg::Kind::Literal);
    const State* state = literal ? find_state(context.document, literal->text) : nullptr;
    if (state) {
      const StateSymbols& names = *context.symbols.state(state->name);
      add({"value={", names.var, "}"});
      std::string next;
      // A DOM value is a plain string, which TypeScript will not accept for a union-typed state.
      // With the domain open and done, the value is cast to the union of those two literals. This
      // comes before the number case, so a select with two or more choices keeps their text.
      if (tag_is(node, "select") && state->domain.size() >= 2) {
        next = "e.target.value as ";
        for (size_t i = 0; i < state->domain.size(); ++i) {
          if (i) next += " | ";
          append_js_quote(next, state->domain[i]);
        }
      } else if (state->init.kind == Value::Kind::Number) {
        // Converted so that a state which starts as a number stays one, instead of becoming a
        // string at the first edit.
        next = "Number(e.target.value)";
      } else {
        next = "e.target.value";
      }
      add({"onChange={(e) => ", names.setter, "(", next, ")}"});
      bound = true;
    }
  }
  // A checkbox shows its binding and, bound to a plain state, changes it.
  std::optional<std::string> checkbox_setter;
  if (tag_is(node, "check") || tag_is(node, "toggle")) {
    if (const Arg* binding = first_arg(node, Arg::Kind::Binding)) {
      add({"checked={", lower_expr(binding->expr, scope), "}"});
      const Expr& expr = binding->expr;
      // Only a bare state name has a setter to call: `done` qualifies, while `task.done` has
      // segments and is shown but not changed from here.
      if (expr.kind == Expr::Kind::Path && expr.segments.empty() &&
          find_state(context.document, expr.text))
        checkbox_setter = context.symbols.state(expr.text)->setter;
    }
    // Inside a row whose fields include `title`, an unlabelled check takes the row's title as its
    // accessible name. The test repeats written_label so that aria-label is not written twice.
    if (tag_is(node, "check") && !scope.row_fields.empty() && !find_attr(node, "aria") &&
        !written_label(node, scope) && scope.row_field_set.holds(scope.row_fields, "title")) {
      add({"aria-label={item.title}"});
    }
  }

  // The event handler of the first action.
  bool handled = false;
  if (!node.actions.empty()) {
    const std::string& statements = node_action(context, node, scope);
    // The action is lowered even for a bound field, so its notes are still recorded, but its
    // statements are not written: the field already has an onChange that calls the setter.
    if (!statements.empty() && !bound) {
      if (tag_is(node, "form")) {
        // Without preventDefault the browser would submit the form itself and reload the page,
        // losing the component's state.
        add({"onSubmit={(e) => { e.preventDefault(); ", statements, "; }}"});
      } else {
        const bool change = tag_is(node, "input") || tag_is(node, "check") ||
                            tag_is(node, "toggle") || tag_is(node, "select");
        add({change ? "onChange" : "onClick", "={() => { ", statements, "; }}"});
      }
      handled = true;
    }
  }
  // Any action leaves the change to that action, even one that lowered to nothing. The setter is
  // written only for a checkbox without actions.
  if (checkbox_setter && !handled && node.actions.empty())
    add({"onChange={(e) => ", *checkbox_setter, "(e.target.checked)}"});

  if (self_closing(node.tag)) {
    open += " />";
    m.close_line();
    return;
  }
  if (tag_is(node, "select")) {
    const std::vector<std::string> options = select_options(context.document, node);
    // The gap is only reported; the empty select is still written, so the output stays well
    // formed.
    if (options.empty())
      gap(context, node,
          "does not yet lower a `select` with no `option` children and no enumerated state "
          "domain — there is nothing to choose from");
    open += '>';
    m.close_line();
    // Being disabled, this option can be shown as a prompt but not picked by the user.
    if (const Value* placeholder = find_attr(node, "placeholder"); placeholder && is_text(*placeholder))
      m.line(level, {"  <option value=\"\" disabled>", jsx_text(placeholder->text), "</option>"});
    for (const std::string& option : options) {
      std::string line = "  <option ";
      line += text_attr("value", option);
      line += '>';
      append_jsx_text(line, option);
      line += "</option>";
      m.line(level, line);
    }
    m.line(level, {"</", element, ">"});
    return;
  }
  if (!node.children.empty() || !node.lines.empty()) {
    open += '>';
    m.close_line();
    // Title, text and lines are written at once, while the children are only queued, so these come
    // before the children in the output.
    if (const Arg* title = first_arg(node, Arg::Kind::Literal))
      m.line(level, {"  <h3 className=\"font-medium\">", jsx_text(title->text), "</h3>"});
    if (node.text)
      m.line(level, {"  <p className=\"mt-2 text-sm text-slate-600\">",
                     kept_jsx_text(context, *node.text, scope), "</p>"});
    for (std::string_view content : node.lines)
      m.line(level, {"  <li>", jsx_text(content), "</li>"});
    push_close(context, element, level);
    // The step just queued is filled in before push_nodes runs, because adding steps may move the
    // list's elements and leave this reference dangling.
    Step& close = context.work.back();
    if (!node.children.empty()) close.source_line = node.span.line;
    close.restores_busy = true;
    // The outer flag must be saved before a form replaces it. Children are rendered after this
    // function returns, so the closing step, not this function, is where the flag goes back.
    close.outer_busy = context.form_busy;
    if (tag_is(node, "form")) {
      // A form does not inherit an outer form's flag. With the first action `orders.create` and
      // `orders` among the busy resources, buttons inside follow that resource's saving flag.
      context.form_busy.reset();
      if (!node.actions.empty()) {
        const std::string_view action = node.actions.front();
        const std::string_view root = action.substr(0, action.find('.'));
        const ResourceSymbols* resource = context.symbols.resource(root);
        if (resource && context.busy.count(root)) context.form_busy = resource->saving;
      }
    }
    push_nodes(context, node.children, level + 1, scope);
    return;
  }
  // A leaf.
  std::optional<std::string_view> content;  // of the document's text
  // Stays null unless the content comes from a binding. With `from_literal` it tells the three
  // origins apart below, so the order text, binding, literal must not change without them.
  const Arg* binding = nullptr;
  bool from_literal = false;
  if (node.text) {
    content = *node.text;
  } else if ((binding = first_arg(node, Arg::Kind::Binding))) {
    content = binding->text;
  } else if (const Arg* literal = first_arg(node, Arg::Kind::Literal)) {
    content = literal->text;
    from_literal = true;
  }
  if (!content) {
    append_concat(open, {"></", element, ">"});
    m.close_line();
  } else if (busy_label) {
    // The whole content becomes one JSX expression that picks between two quoted JS strings, so
    // neither text is written as JSX text here.
    append_concat(open, {">{", busy_flag(context, node), " ? ", js_quote(*busy_label), " : ",
                         js_quote(binding ? concat({"{", *content, "}"}) : std::string(*content)), "}</",
                         element, ">"});
    m.close_line();
  } else {
    // The origin picks the writer. A literal also has its holes' names checked, with a gap
    // reported at this node; a binding is wrapped in braces first; the node's text is lowered as
    // it stands.
    append_concat(open, {">",
                         from_literal ? kept_literal_jsx_text(context, node, *content, scope)
                         : binding    ? kept_binding_jsx_text(context, *content, scope)
                                      : kept_jsx_text(context, *content, scope),
                         "</", element, ">"});
    m.close_line();
  }
}

}  // namespace vell::react
