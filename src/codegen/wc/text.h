// Texts with "{expr}" holes turned into one JavaScript expression that the
// element's #update writes into its markup.
#pragma once

#include <string>
#include <string_view>

#include <vector>

#include "codegen/expr.h"
#include "codegen/wc/bindings.h"

namespace vell::wc {

// A lone "{expr}" (blanks around it allowed) is the lowered expression
// itself; a text with holes is a template literal; any other text is a
// quoted literal.
std::string lower_wc_text(std::string_view text, const ExprScope& scope);

// Replaces every "this.#state." by "s.", the local that #update reads.
std::string state_as_local(std::string_view js);
void append_state_as_local(std::string& out, std::string_view js);

// The body of a row template: the row's markup lines without their
// indentation, joined by blanks, each literal piece escaped for a template
// literal, with every bound text, attribute and visibility of the row as a
// ${…} hole evaluated per row. Every text a hole gives passes this.#html.
std::string render_wc_attrs(std::string_view markup, const std::vector<WcTextBinding>& texts,
                            const std::vector<WcAttrBinding>& attrs,
                            const std::vector<WcVisibilityBinding>& visibility);

}  // namespace vell::wc
