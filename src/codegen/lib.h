// The code-generator interface, the lookup of backends by name, gap warnings,
// the component name of a document and the element semantics every backend
// shares.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/lib.h"
#include "registry/lib.h"
#include "syntax/lib.h"

namespace vell {

// How an HTML page gets its styling.
enum class StylesheetMode : uint8_t { Inline = 0, Cdn = 1, Omit = 2 };

struct OutputFile {
  std::string path;      // component_name + the backend's extension, no directory
  std::string contents;
  // (generated line, source line) pairs from 0; only the React backend sets it.
  std::optional<std::vector<std::pair<uint32_t, uint32_t>>> line_map;
};

struct BackendOutput {
  std::vector<OutputFile> files;         // every backend writes exactly one
  std::vector<Diagnostic> diagnostics;   // the backend's gap warnings, in report order
};

// A backend's output written a run of top-level trees at a time, so that a
// caller can let each run go once it is written: fed every tree in order,
// then finished, it gives what `emit` gives for the whole document.
class TreeWriter {
 public:
  virtual ~TreeWriter() = default;
  virtual void trees(const std::vector<Node>& run) = 0;
  virtual BackendOutput finish() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // The fixed backend name ("html" for all four HTML variants).
  virtual std::string_view name() const = 0;
  // Never fails; builds everything afresh, the document is only read.
  virtual BackendOutput emit(const Document& document) const = 0;
  // A writer for `document`, whose declarations are all in place and whose
  // trees will be handed over run by run; it reads the document's
  // declarations, never its `nodes`, and must not outlive it. `source_bytes`
  // is the length of the page's source, to size the output by. None from a
  // backend that needs the whole tree at once.
  virtual std::unique_ptr<TreeWriter> writer(const Document& document, size_t source_bytes) const {
    (void)document;
    (void)source_bytes;
    return nullptr;
  }
};

// One of the ten backend names (exact bytes) to a fresh instance; none otherwise.
// A name answers only once its backend is built.
std::unique_ptr<Backend> lookup_backend(std::string_view name);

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
