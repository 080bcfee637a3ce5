// What every code generator shares: gap warnings, the component name of a
// document and the element semantics. The Backend interface is in
// codegen/backend.h, the table of backends in codegen/lookup.h.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/lib.h"
#include "codegen/backend.h"
#include "codegen/budget.h"
#include "registry/lib.h"
#include "syntax/lib.h"

namespace vell {

// How an HTML page gets its styling.
enum class StylesheetMode : uint8_t { Inline = 0, Cdn = 1, Omit = 2 };

// Appends the VELL0030 Warning "`{backend}` backend: {message}" with the help
// chosen by whether `backend` is exactly "html".
void report_gap(DiagnosticList& notes, std::string_view backend, const Span& span,
                std::string message);
// Every backend writes a tier's call to action as a link, so actions on it
// are reported and left out, in these words.
inline constexpr std::string_view tier_action_gap =
    "an action on a `tier`: its call to action is a link built from `cta` and the route. Put a "
    "`btn` in a `card` instead";
// The gap of a state whose initial value is a binding the backend cannot
// lower: it may read only the states declared before it.
void report_unlowered_initial_value(DiagnosticList& notes, std::string_view backend,
                                    const State& state);

void report_gap_str(DiagnosticList& notes, std::string_view backend, const Span& span,
                    std::string_view message);
// report_gap with the message given as pieces, written once in place.
void report_gap_parts(DiagnosticList& notes, std::string_view backend, const Span& span,
                      std::initializer_list<std::string_view> message);

// The component name and file stem: of the document's page name ("Page"
// without a page directive), or of a page name given directly.
std::string component_name(const Document& document);
std::string component_name(std::string_view page_name);

// The states and resources of the document that used_names finds read: the
// same answer for every declared name, but the walk of the trees stops once
// every state and resource has been found, which on most pages is within the
// first few roots.
NameSet used_declarations(const Document& document);

// The room to reserve for the markup of a tree of `nodes` nodes: a node's
// markup runs to a few hundred bytes, and reserving that much up front spares
// the copies of a buffer that doubles as it grows. Never beyond what the
// budget lets the page write, nor more than a modest ceiling.
size_t markup_room(size_t nodes, const OutputBudget& budget);

// The process-wide copy of the full builtin registry that code generators
// consult (never the level-restricted registry of a call).
const Registry& codegen_registry();

// --- Element semantics -----------------------------------------------------

// Tags are a few bytes long: hashed inline, byte by byte, for the tables
// the writers ask once per rendered element.
struct TagHash {
  size_t operator()(std::string_view tag) const {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : tag) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<size_t>(hash);
  }
};

// The fixed tag -> HTML element table (exact bytes); none for other tags.
std::optional<std::string_view> html_element(std::string_view tag);

// One attribute as data: each backend writes it with its own writer
// (codegen/escape.h), so a value is never split back out of markup. Both are
// views: of fixed texts, of the node's own texts, or of the record's room.
struct ElementAttr {
  std::string_view name;   // HTML spelling
  std::string_view value;  // the plain text, unescaped
  bool operator==(const ElementAttr&) const = default;
};

// The element of a tag and its fixed attributes (three at most). Asked for
// once per rendered element, so it owns nothing on the heap but the one
// composed value (a link's "#" and anchor). Its views may point into its own
// room, so it is neither copied nor moved: it lives where it is made.
struct ElementAttrs {
  // Element name (registry's `element` first, then the table) and the fixed
  // accessibility and type attributes of a tag. Callers pass the node's own
  // tag. A tag that accepts an authored `type=` (a `btn`) gets no fixed type
  // when the node has one: the authored attribute replaces it.
  ElementAttrs(std::string_view tag, const Node& node);
  ElementAttrs(const ElementAttrs&) = delete;
  ElementAttrs& operator=(const ElementAttrs&) = delete;

  struct Fixed {
    const ElementAttr* begin() const { return items; }
    const ElementAttr* end() const { return items + count; }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const ElementAttr& operator[](size_t i) const { return items[i]; }
    ElementAttr items[3];
    size_t count = 0;
  };

  std::optional<std::string_view> element;
  Fixed attributes;

 private:
  void add(std::string_view name, std::string_view value) { attributes.items[attributes.count++] = {name, value}; }
  std::string room_;
};

inline ElementAttrs element_attrs(std::string_view tag, const Node& node) { return ElementAttrs(tag, node); }

// The accessible name the analysis accepted for a field or a control that
// has no aria=, which a script backend writes as its aria-label: a check's
// or toggle's literals joined by a blank, else the text of a check, toggle,
// input or select; none otherwise.
std::optional<std::string> written_label_text(const Node& node);

// --- Authored attributes ----------------------------------------------------

// Whether a backend may write the authored attribute `name` on `tag`: the tag
// accepts it (the universal attributes and its registry entry's own, the set
// the analysis warns VELL0032 against) and it is no event handler (no name
// beginning with "on", in any case). An attribute the analysis dropped with a
// warning must never reach the output.
bool accepted_attribute(std::string_view tag, std::string_view name);

enum class AttrTarget : uint8_t {
  Html,  // markup, and Svelte, which keeps HTML's names
  Jsx,   // React props
  Dom,   // element properties set from script
};

// The attribute's name in the target's spelling where it differs from HTML
// ("readonly" is JSX and DOM "readOnly"; "class" "className", "for"
// "htmlFor", "tabindex" "tabIndex"); other names as given.
std::string_view attribute_spelling(std::string_view name, AttrTarget target);

// Whether the attribute's value is text in the typed targets (TypeScript's
// DOM and React types), so that a Number or Bool given to it is written as
// its text ("3", "true") rather than as a number or boolean.
bool takes_text(std::string_view name);

// The `lines` of every "js" node in the trees, a node before its descendants.
std::vector<const List<Text>*> collect_js_blocks(std::span<const Node> nodes);

// "self" for a path on the page's own origin ("/..."), "{scheme}://{host}"
// for an http(s) URL, "{host}" for a protocol-relative one ("//host/..."),
// else the empty text. User information is never part of the result, and a
// host that is not plain letters, digits, '.' and '-' with an optional
// ":port" of digits gives the empty text, so an origin is always safe to
// write into a policy.
std::string origin_of(std::string_view url);

// `list` distinct and in ascending byte order; sorted first, so that a page
// with many origins costs no more than sorting them.
void sort_distinct(std::vector<std::string>& list);

// First character upper-cased by its full mapping, the rest byte for byte.
std::string capitalize(std::string_view text);

// The href of a link with neither a route nor an anchor: "#".
std::string default_href();

}  // namespace vell
