/*
 * Turns text into JavaScript expressions and puts bindings into markup as template literal holes.
 * render_wc_attrs groups the bindings by element, then goes through the markup line by line,
 * escaping the fixed text and inserting code at the data-g-id markers. The expressions it writes
 * name the state `s`, so its result has to run where such a local exists, as in #update.
 */
#include "codegen/wc/text.h"

#include <cstdint>
#include <string>
#include <unordered_map>

#include "codegen/escape.h"
#include "syntax/concat.h"
#include "syntax/expr.h"
#include "syntax/unicode.h"

namespace vell::wc {

// Three outcomes: `{n}` alone becomes the bare expression `this.#state.n`, `Hello {name}` becomes
// a template literal, and text with no brace becomes a quoted string. Only the first drops the
// blanks around the text.
std::string lower_wc_text(std::string_view text, const ExprScope& scope) {
  const std::string_view t = unicode::trim(text);
  if (t.size() >= 2 && t.front() == '{' && t.back() == '}') {
    const std::string_view inner = t.substr(1, t.size() - 2);
    // `{a} and {b}` also starts and ends with braces, but its inner part holds another `{`, so it
    // falls through to the template literal.
    if (inner.find('{') == std::string_view::npos) return lower_expr(parse_expr(inner), scope);
  }
  if (text.find('{') != std::string_view::npos) {
    std::string out = "`";
    append_lower_template(out, text, scope);
    out += '`';
    return out;
  }
  return js_quote(text);
}

// Replaces each `this.#state.` by `s.`, so `this.#state.n + this.#state.m` becomes `s.n + s.m`.
// The prefix includes the final dot, which leaves a bare `this.#state` alone.
void append_state_as_local(std::string& out, std::string_view js) {
  constexpr std::string_view prefix = "this.#state.";
  size_t pos = 0;
  while (true) {
    const size_t at = js.find(prefix, pos);
    if (at == std::string_view::npos) break;
    out.append(js.substr(pos, at - pos));
    out += "s.";
    pos = at + prefix.size();
  }
  out.append(js.substr(pos));
}

std::string state_as_local(std::string_view js) {
  std::string out;
  out.reserve(js.size());
  append_state_as_local(out, js);
  return out;
}

namespace {

bool is_flag_attribute(std::string_view name) {
  return name == "checked" || name == "hidden" || name == "disabled" || name == "readonly" ||
         name == "required";
}

// The closing quote belongs to the marker: without it, element 1 would also match element 12.
std::string marker(uint64_t element) { return concat({"data-g-id=\"", std::to_string(element), "\""}); }

// Puts `piece` directly after every occurrence of `mark` in `line`.
void insert_after(std::string& line, std::string_view mark, std::string_view piece) {
  size_t at = line.find(mark);
  while (at != std::string::npos) {
    line.insert(at + mark.size(), piece);
    // Goes on behind the inserted piece, so the piece itself is not searched for the mark.
    at = line.find(mark, at + mark.size() + piece.size());
  }
}

void apply_attr(std::string& line, std::string_view name, std::string_view js, std::string_view mark) {
  const std::string local = state_as_local(js);
  if (name == "data-g-strike") {
    const std::string piece = concat({"${", local, " ? 'line-through text-slate-400' : ''}"});
    const size_t cls = line.find("class=\"");
    // 7 is the length of `class="`, so the hole lands at the start of the value and the space
    // keeps it apart from the first class.
    if (cls != std::string::npos)
      line.insert(cls + 7, concat({piece, " "}));
    else
      insert_after(line, mark, concat({" class=\"", piece, "\""}));
    return;
  }
  if (is_flag_attribute(name)) {
    // The hole yields the attribute's name or nothing, since a boolean attribute is off only when
    // it is absent.
    insert_after(line, mark, concat({" ${", local, " ? '", name, "' : ''}"}));
    return;
  }
  insert_after(line, mark, concat({" ", name, "=\"${this.#html(", local, ")}\""}));
}

}  // namespace

std::string render_wc_attrs(std::string_view markup, const std::vector<WcTextBinding>& texts,
                            const std::vector<WcAttrBinding>& attrs,
                            const std::vector<WcVisibilityBinding>& visibility) {
  // The bindings by element, so that each line costs only the markers it holds.
  struct Bound {
    // These point into the caller's vectors and live no longer than this call.
    std::vector<const WcTextBinding*> texts;
    std::vector<const WcAttrBinding*> attrs;
    std::vector<const WcVisibilityBinding*> visibility;
  };
  std::unordered_map<uint64_t, Bound> bound;
  for (const WcTextBinding& t : texts) bound[t.element].texts.push_back(&t);
  for (const WcAttrBinding& a : attrs) bound[a.element].attrs.push_back(&a);
  for (const WcVisibilityBinding& v : visibility) bound[v.element].visibility.push_back(&v);

  constexpr std::string_view opening = "data-g-id=\"";
  std::string out;
  std::vector<uint64_t> elements;
  size_t pos = 0;
  while (pos < markup.size()) {
    size_t end = markup.find('\n', pos);
    const size_t next = end == std::string_view::npos ? markup.size() : end + 1;
    if (end == std::string_view::npos) end = markup.size();
    std::string_view raw = markup.substr(pos, end - pos);
    pos = next;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    // Escaped before the holes go in, so that only the holes are code.
    std::string line = template_text(unicode::trim_start(raw));
    elements.clear();
    for (size_t at = line.find(opening); at != std::string::npos; at = line.find(opening, at + 1)) {
      size_t digit = at + opening.size();
      uint64_t n = 0;
      bool any = false;
      // Stops before `n` could overflow. A longer number then has a digit where the quote is
      // expected, and the marker is skipped.
      while (digit < line.size() && line[digit] >= '0' && line[digit] <= '9' && n < UINT64_MAX / 10) {
        n = n * 10 + static_cast<uint64_t>(line[digit++] - '0');
        any = true;
      }
      if (!any || digit >= line.size() || line[digit] != '"' || !bound.contains(n)) continue;
      bool seen = false;
      // insert_after reaches each occurrence of a marker, so an element listed twice would get its
      // attributes twice.
      for (uint64_t e : elements) seen = seen || e == n;
      if (!seen) elements.push_back(n);
    }
    // The elements are gathered before anything is inserted, because inserting shifts the offsets
    // the scan relies on.
    for (uint64_t n : elements) {
      const Bound& b = bound.at(n);
      for (const WcTextBinding* t : b.texts) {
        // Finds the gap between `>` and `</`: with a binding to `this.#state.n`, `<span></span>`
        // becomes `<span>${this.#html(s.n)}</span>`.
        const size_t empty = line.find("></");
        if (empty != std::string::npos)
          line.insert(empty + 1, concat({"${this.#html(", state_as_local(t->js), ")}"}));
      }
      const std::string mark = marker(n);
      for (const WcAttrBinding* a : b.attrs) apply_attr(line, a->name, a->js, mark);
      // The binding says when to show the element, so it is negated as a whole to say when to hide
      // it.
      for (const WcVisibilityBinding* v : b.visibility)
        apply_attr(line, "hidden", concat({"!(", v->js, ")"}), mark);
    }
    // Lines are joined by one space in place of the line break and indentation; the last one is
    // trimmed below.
    out += line;
    out += ' ';
  }
  out.resize(unicode::trim_end(out).size());
  return out;
}

}  // namespace vell::wc
