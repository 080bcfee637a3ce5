// One element of the document, with its subtree, as static HTML lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ast/lib.h"
#include "codegen/html/values.h"

namespace vell {

// Complete lines, each indented by two spaces per depth; appends the gap
// warnings of the node and its descendants to the context.
std::string render_html_node(HtmlContext& context, const Node& node, size_t depth);

// The same, appended to `out`.
void append_html_node(HtmlContext& context, const Node& node, size_t depth, std::string& out);

// At least how many bytes append_html_node adds for the trees `run` at
// `depth`, counting only the option lines of the selects it would write: one
// long option list under thousands of selects is how a small page asks for
// an enormous one, and the budget is then known to be spent before any of it
// is written. `option_bytes` keeps what each state's options come to.
using OptionBytes = std::unordered_map<const State*, uint64_t>;
uint64_t least_html_bytes(const Document& document, std::span<const Node> run, size_t depth,
                          OptionBytes& option_bytes);

}  // namespace vell
