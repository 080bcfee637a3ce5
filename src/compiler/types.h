// The type model, expression typing and the node type checks.
#pragma once

#include <vector>

#include "ast/lib.h"
#include "syntax/lib.h"

namespace vell {

void check_types(const Document& document, std::vector<Diagnostic>& diagnostics);

}  // namespace vell
