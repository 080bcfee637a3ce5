// The static HTML backend runs no script, so every value it writes is settled
// when the file is written: build-time values of holes, escaping, and the
// attribute lookups the element markup reads.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/decl_index.h"
#include "ast/lib.h"
#include "codegen/budget.h"
#include "codegen/escape.h"
#include "codegen/theme.h"
#include "syntax/lib.h"

namespace vell {


// What every HTML rendering function carries. Gap warnings go to `diagnostics`.
struct HtmlContext {
  const Document& document;
  DiagnosticList& diagnostics;
  // Every hole that counts a resource asks for it by name.
  DeclIndex decls{document};
  // The level of the last heading written (0 before the first), so that a
  // title heading never skips a level after it.
  int last_heading = 0;
  // The class lists met so far in this rendering, quoted as attribute values.
  ClassCache classes = ClassCache(html_attr);
  // What the page may grow to; none for a rendering without a limit.
  OutputBudget* budget = nullptr;
  // The page's bytes before the node being written, so that a text built
  // for it apart from the page is held to what the page has left.
  size_t written = 0;

  // Whether a page of `total` bytes is still within the budget.
  bool fits(size_t total) { return budget == nullptr || budget->fits(total); }
  // Whether a text of `bytes` built for the node being written still is.
  bool text_fits(size_t bytes) { return fits(written + bytes); }
};

std::string default_progress_label();  // "Progress"
std::string default_input_type();      // "text"
std::string default_progress_max();    // "100"

// The value a hole's inner text has at build time (a resource count or a
// plain state), unescaped; none when the document fixes none.
std::optional<std::string> build_time_value(const HtmlContext& context, std::string_view inner);

// Resolves every "{...}" hole of `text`; an unresolvable hole becomes an em
// dash with a warning at the node's span. The result is not escaped.
std::string render_static_text(HtmlContext& context, std::string_view text, const Node& node);

// The node's display text (its text, else its first literal or binding), resolved.
std::string html_node_text(HtmlContext& context, const Node& node);
// The same text, borrowed from the node when it has no hole and otherwise
// made in `scratch`; valid while both are.
std::string_view html_node_text_view(HtmlContext& context, const Node& node, std::string& scratch);

std::optional<std::string> literal_text(const Value& value);


// literal_text of the first attribute so named; none for a flag.
std::optional<std::string> prop_text(std::span<const Attr> attrs, std::string_view name);

// aria=, else placeholder=; none when neither has a text.
std::optional<std::string> accessible_label(std::span<const Attr> attrs);

// Routes and "#anchor"s in source order.
std::vector<std::string> link_targets(std::span<const Arg> args);

// Literals, and bindings as "{source}", in source order.
std::vector<std::string> html_text_parts(std::span<const Arg> args);

// --- Attribute values as the page writes them --------------------------------

// prop_text, except that a bound value is settled like a hole: a build-time
// value when there is one, otherwise none and the hole's warning. A page must
// never carry a binding's source text as if it were the value.
std::optional<std::string> html_attr_value(HtmlContext& context, const Node& node,
                                           std::string_view name);

// accessible_label with bound values settled as html_attr_value does.
std::optional<std::string> html_accessible_label(HtmlContext& context, const Node& node);

// The label the analysis accepted as the node's accessible name when neither
// aria= nor placeholder= gives one: for a field (input, select) its text; for
// a control its literal positionals, resolved and joined by one blank, else
// its text. None when the node has neither.
std::optional<std::string> written_label(HtmlContext& context, const Node& node);

}  // namespace vell
