// Texts with "{expr}" holes turned into one JavaScript expression that the
// element's #update writes into its markup.
#pragma once

#include <string>
#include <string_view>

#include "codegen/expr.h"

namespace vell::wc {

// A lone "{expr}" (blanks around it allowed) is the lowered expression
// itself; a text with holes is a template literal; any other text is a
// quoted literal.
std::string lower_wc_text(std::string_view text, const ExprScope& scope);

// Replaces every "this.#state." by "s.", the local that #update reads.
std::string state_as_local(std::string_view js);

}  // namespace vell::wc
