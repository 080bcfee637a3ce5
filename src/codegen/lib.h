// What every code generator shares: gap warnings, the component name of a
// document and the element semantics. The Backend interface is in
// codegen/backend.h, the table of backends in codegen/lookup.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/lib.h"
#include "codegen/backend.h"
#include "registry/lib.h"
#include "syntax/lib.h"

namespace vell {

// How an HTML page gets its styling.
enum class StylesheetMode : uint8_t { Inline = 0, Cdn = 1, Omit = 2 };

// Appends the VELL0030 Warning "`{backend}` backend: {message}" with the help
// chosen by whether `backend` is exactly "html".
void report_gap(std::vector<Diagnostic>& notes, std::string_view backend, const Span& span,
                std::string message);
void report_gap_str(std::vector<Diagnostic>& notes, std::string_view backend, const Span& span,
                    std::string_view message);

// The component name and file stem: of the document's page name ("Page"
// without a page directive), or of a page name given directly.
std::string component_name(const Document& document);
std::string component_name(std::string_view page_name);

// The process-wide copy of the full builtin registry that code generators
// consult (never the level-restricted registry of a call).
const Registry& codegen_registry();

// --- Element semantics -----------------------------------------------------

// The fixed tag -> HTML element table (exact bytes); none for other tags.
std::optional<std::string_view> html_element(std::string_view tag);

struct ElementAttrs {
  std::optional<std::string> element;
  // Each a complete attribute: name="value" with the value debug-quoted.
  std::vector<std::string> attributes;
};

// Element name (registry's `element` first, then the table) and the fixed
// accessibility and type attributes of a tag. Callers pass the node's own tag.
ElementAttrs element_attrs(std::string_view tag, const Node& node);

// The `lines` of every "js" node in the trees, a node before its descendants.
std::vector<const std::vector<std::string>*> collect_js_blocks(const std::vector<Node>& nodes);

// "self" for a path on the page's own origin ("/..."), "{scheme}://{host}"
// for an http(s) URL, "{host}" for a protocol-relative one ("//host/..."),
// else the empty text. User information is never part of the result, and a
// host that is not plain letters, digits, '.' and '-' with an optional
// ":port" of digits gives the empty text, so an origin is always safe to
// write into a policy.
std::string origin_of(std::string_view url);

// First character upper-cased by its full mapping, the rest byte for byte.
std::string capitalize(std::string_view text);

// The href of a link with neither a route nor an anchor: "#".
std::string default_href();

}  // namespace vell
