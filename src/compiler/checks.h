// The document pass and the attribute and repeater checks it walks with.
#pragma once

#include <vector>

#include "ast/lib.h"
#include "registry/lib.h"
#include "syntax/lib.h"

namespace vell {

void check_document(const Document& document, const Registry& registry,
                    std::vector<Diagnostic>& diagnostics);

}  // namespace vell
