/*
 * Wraps a whole page, rendered by another backend, in a JSON resource with facts a host can read
 * without parsing the page. needs_runtime makes the main choice: a page with behaviour goes
 * through Wc as a script module, any other through Html with inline styles. The budget and the
 * diagnostics are those of the wrapped backend.
 */
#include "codegen/data/mcp_ui.h"


#include "codegen/data/pretty.h"
#include "codegen/html/page.h"
#include "codegen/lib.h"
#include "codegen/raw_markup.h"
#include "codegen/wc/wc.h"
#include "syntax/unicode.h"

namespace vell::data {
namespace {

// Whether any node of the trees satisfies `test`, walked from a stack.
template <typename Test>
bool any_node(std::span<const Node> roots, Test test) {
  // Nodes come off in no document order, which does not matter for a yes-or-no answer.
  std::vector<const Node*> stack;
  for (const Node& root : roots) stack.push_back(&root);
  while (!stack.empty()) {
    const Node* node = stack.back();
    stack.pop_back();
    if (test(*node)) return true;
    for (const Node& child : node->children) stack.push_back(&child);
  }
  return false;
}

// At app a `raw` block is written as it stands, so the page runs whatever
// script its markup holds; at core only inert blocks are written.
bool raw_runs_script(const Document& document) {
  if (document.level != Level::App) return false;
  return any_node(document.nodes, [](const Node& node) {
    return node.tag == "raw" && raw_markup_hazard(node.lines, RawTarget::Html).has_value();
  });
}

// Every character by its full lower-case mapping.
std::string lower_full(std::string_view text) {
  std::string out;
  // Steps by whole code points, and appends a string because one character may lower to several,
  // as `İ` does.
  for (size_t i = 0; i < text.size();) {
    const unicode::Decoded d = unicode::decode(text, i);
    out += unicode::to_lower_full(d.cp);
    i += d.len;
  }
  return out;
}

}  // namespace

bool needs_runtime(const Document& document) {
  // Declarations settle the answer without a walk; otherwise one action or one `js` block is
  // enough.
  if (!document.states.empty() || !document.resources.empty() || !document.effects.empty()) return true;
  return any_node(document.nodes, [](const Node& node) { return !node.actions.empty() || node.tag == "js"; });
}

std::vector<std::string> request_origins(const Document& document) {
  std::vector<std::string> origins;
  auto add = [&](std::string_view url) {
    // A URL for which origin_of returns nothing adds no entry.
    std::string origin = origin_of(url);
    if (!origin.empty()) origins.push_back(std::move(origin));
  };
  for (const Resource& resource : document.resources) {
    add(resource.url);
    for (const Mutation& mutation : resource.mutations) add(mutation.url);
  }
  // A resource and its mutations often share an origin, which is then listed once.
  sort_distinct(origins);
  return origins;
}

}  // namespace vell::data

namespace vell {

BackendOutput McpUi::emit(const Document& document, OutputBudget& budget) const {
  const std::string page = component_name(document);
  const bool module = data::needs_runtime(document);
  BackendOutput output = module ? Wc().emit(document, budget)
                                : Html(false, StylesheetMode::Inline).emit(document, budget);
  // The page text is moved out and the file list cleared, so the wrapper becomes the single output
  // file while the diagnostics stay.
  const std::string text = output.files.empty() ? std::string() : std::move(output.files[0].contents);
  output.files.clear();

  data::PrettyJson out;
  out.begin_object();
  out.key("uri");
  out.string("ui://vell/" + data::lower_full(page));
  out.key("mimeType");
  out.string(module ? "application/vnd.mcp-ui.remote-dom+javascript" : "text/html");
  out.key("text");
  out.string(text);
  out.key("_vell");
  out.begin_object();
  out.key("page");
  out.string(page);
  out.key("level");
  out.string(module ? "app" : "core");
  out.key("executable");
  // A page without a runtime can still execute something, through a `raw` block at app level.
  out.boolean(module || data::raw_runs_script(document));
  const std::vector<std::string> origins = data::request_origins(document);
  if (!origins.empty()) {
    out.key("requests");
    out.strings(origins);
  }
  out.end_object();
  out.end_object();
  std::string contents = out.take("\n");
  output.files.push_back(OutputFile{page + ".mcp-ui.json", std::move(contents), std::nullopt});
  return output;
}

}  // namespace vell
