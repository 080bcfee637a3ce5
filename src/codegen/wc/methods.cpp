/*
 * Builds the source text of two JavaScript methods, #update and #dispatch, from the page's
 * bindings. #update patches single elements with text, attributes, visibility and field values,
 * then redraws each list as a whole through innerHTML. #dispatch runs the other way: it stores a
 * field's value with #set, then finds the action host and the row around it. Both rely on #rows,
 * on the data-g-list and data-g-at attributes and on the same test for handlers, so these must
 * change together.
 */
#include "codegen/wc/methods.h"

#include <string_view>

#include "codegen/escape.h"
#include "codegen/json_text.h"
#include "codegen/lib.h"
#include "codegen/wc/text.h"
#include "syntax/concat.h"

namespace vell::wc {
namespace {

// Leaves the block open: the caller appends one statement and the closing brace. The `if (el)`
// guard skips that statement when #el yields nothing.
void open_el(std::string& out, uint64_t element) {
  out += "    { const el = this.#el(";
  json::write_unsigned(out, element);
  out += "); if (el) ";
}

// These are set as DOM properties because the mere presence of such an attribute turns it on:
// setAttribute("disabled", "false") would still disable the element.
bool is_property_flag(std::string_view name) {
  return name == "hidden" || name == "checked" || name == "disabled" || name == "readonly" ||
         name == "required";
}

}  // namespace

std::string write_wc_update(const WcBindings& b) {
  std::string out = "  #update() {\n";
  if (b.text_bindings.empty() && b.attr_bindings.empty() && b.visibility_bindings.empty() &&
      b.field_bindings.empty() && b.list_bindings.empty()) {
    out += "    // Nothing on this page depends on state.\n  }\n\n";
    return out;
  }
  out += "    const s = this.#state;\n";
  for (const WcTextBinding& t : b.text_bindings) {
    open_el(out, t.element);
    out += "el.textContent = String(";
    append_state_as_local(out, t.js);
    out += " ?? \"\"); }\n";
  }
  for (const WcAttrBinding& a : b.attr_bindings) {
    open_el(out, a.element);
    if (is_property_flag(a.name)) {
      out += "el.";
      out += attribute_spelling(a.name, AttrTarget::Dom);
      out += " = Boolean(";
      append_state_as_local(out, a.js);
      out += "); }\n";
    } else if (a.name == "data-g-strike") {
      // `data-g-strike` is a binding name that stands for a class, so it is toggled and never set
      // as an attribute here.
      out += "el.classList.toggle(\"line-through\", Boolean(";
      append_state_as_local(out, a.js);
      out += ")); }\n";
    } else {
      out += "el.setAttribute(";
      append_js_quote(out, a.name);
      out += ", String(";
      append_state_as_local(out, a.js);
      out += ")); }\n";
    }
  }
  for (const WcVisibilityBinding& v : b.visibility_bindings) {
    open_el(out, v.element);
    // The parentheses negate the whole expression: `a || b` must become `!(a || b)`, not `!a ||
    // b`.
    out += "el.hidden = !(";
    append_state_as_local(out, v.js);
    out += "); }\n";
  }
  // A field is written only when its value differs from the state's, so the
  // update that follows each keystroke leaves the caret where it is.
  for (const WcFieldBinding& f : b.field_bindings) {
    // A checkbox shows its state through a `checked` binding, written with the attributes above,
    // not through `value`.
    if (f.checkbox) continue;
    std::string value = "String(s[";
    append_js_quote(value, f.state);
    value += "] ?? \"\")";
    open_el(out, f.element);
    out += "{ const v = " + value + "; if (el.value !== v) el.value = v; } }\n";
  }
  // Rows are looked up by their place among the rows shown, which #rows
  // keeps, so an action gets the row it was written in.
  const bool rows_kept = !b.handlers.empty();
  for (const WcListBinding& l : b.list_bindings) {
    const std::string n = std::to_string(l.element);
    // The opening tag lacks its `>` so that each use can add attributes. In a table the message
    // needs a cell, so they land on the `td`.
    const std::string_view open = l.table ? "<tr><td" : "<li";
    const std::string_view close = l.table ? "</td></tr>" : "</li>";
    const std::string_view row = l.table ? "tr" : "li";
    out += "    {\n      const el = this.#el(" + n + ");\n      if (el) {\n";
    // An error wins over loading, and the rows are read only when neither is set.
    out += "        if (s." + l.name + "Error) {\n";
    out += concat({"          el.innerHTML = `", open,
                   " role=\"alert\" class=\"mt-4 rounded-md bg-red-50 px-3 py-2 text-sm text-red-700\">${this.#html(s.",
                   l.name, "Error)}", close, "`;\n"});
    out += "        } else if (s." + l.name + "Loading) {\n";
    out += concat({"          el.innerHTML = [0, 1, 2].map(() => `", open,
                   " class=\"h-12 animate-pulse rounded-md bg-slate-100\">", close, "`).join(\"\");\n"});
    out += "        } else {\n";
    out += "          const rows = " + l.rows + ";\n";
    if (rows_kept) out += "          this.#rows[" + n + "] = rows;\n";
    out += "          el.innerHTML = rows.length\n";
    out += concat({"            ? rows.map((item, i) => `<", row, " data-g-row=\"${",
                   l.key == "i" ? std::string("i") : "this.#html(" + l.key + ")", "}\""});
    // #dispatch passes these two to #rowFor: the second row of list 3 carries data-g-list="3" and
    // data-g-at="1", which leads to this.#rows["3"][1].
    if (rows_kept) out += " data-g-list=\"" + n + "\" data-g-at=\"${i}\"";
    out += concat({">", l.templ, "</", row, ">`).join(\"\")\n"});
    // The message is escaped for HTML first and then for the template literal that holds it. The
    // row template above goes in as it is, since its `${...}` holes must run for each item.
    out += concat({"            : `", open, " class=\"mt-10 text-center text-sm text-slate-500\">",
                   template_text(html_text(l.empty)), close, "`;\n"});
    out += "        }\n      }\n    }\n";
  }
  out += "  }\n\n";
  return out;
}

std::string write_wc_dispatch(const WcBindings& b) {
  std::string out = "  #dispatch(type, e) {\n";
  if (!b.field_bindings.empty()) {
    out +=
        "    const bound = e.target?.closest?.(\"[data-g-field]\");\n"
        "    if (bound && (type === \"input\" || type === \"change\")) {\n"
        "      this.#set({ [bound.dataset.gField]: bound.type === \"checkbox\" ? bound.checked : bound.value });\n";
    // A field that also hosts an action runs it on the same event.
    out += b.handlers.empty() ? "      return;\n" : "      if (!bound.hasAttribute(\"data-g-act\")) return;\n";
    out += "    }\n";
  }
  if (!b.handlers.empty()) {
    out +=
        "    const host = e.target?.closest?.(\"[data-g-act]\");\n"
        "    if (!host) return;\n"
        "    const rowEl = host.closest(\"[data-g-row]\");\n"
        "    const item = rowEl ? this.#rowFor(rowEl.dataset.gList, rowEl.dataset.gAt) : undefined;\n"
        "    switch (`${type}:${host.dataset.gAct}`) {\n";
    // Event type and action number together pick the case: a click on host 0 gives `click:0`.
    for (const WcHandler& h : b.handlers) {
      out += "      case \"";
      out += h.event;
      out += ':';
      json::write_unsigned(out, h.action);
      out += "\":\n";
      // Comes before the handler's statements so that the browser's own form submission is stopped
      // even if one of them throws.
      if (h.event == "submit") out += "        e.preventDefault();\n";
      out += "        ";
      out += h.js;
      out += "\n        break;\n";
    }
    out +=
        "      default:\n"
        "        break;\n"
        "    }\n";
  }
  out += "  }\n\n";
  // Written under the same condition as the call to it and as the #rows assignments in #update.
  // The `?.` gives undefined for a list that has stored no rows yet.
  if (!b.handlers.empty()) {
    out +=
        "  #rowFor(list, at) {\n"
        "    return this.#rows[list]?.[Number(at)];\n"
        "  }\n\n";
  }
  return out;
}

}  // namespace vell::wc
