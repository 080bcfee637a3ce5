// Expansion of user-defined components (`def` and `slot`) in place.
#pragma once

#include <vector>

#include "ast/lib.h"
#include "syntax/lib.h"

namespace vell {

void expand(Document& document, std::vector<Diagnostic>& diagnostics);

}  // namespace vell
