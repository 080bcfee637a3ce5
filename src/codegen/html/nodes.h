// One element of the document, with its subtree, as static HTML lines.
#pragma once

#include <cstddef>
#include <string>

#include "ast/lib.h"
#include "codegen/html/values.h"

namespace vell {

// Complete lines, each indented by two spaces per depth; appends the gap
// warnings of the node and its descendants to the context.
std::string render_html_node(HtmlContext& context, const Node& node, size_t depth);

// The same, appended to `out`.
void append_html_node(HtmlContext& context, const Node& node, size_t depth, std::string& out);

}  // namespace vell
