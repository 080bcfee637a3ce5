// The analysis entry: parse, expand, name pass, document pass, type pass,
// all appending to one diagnostics list.
#pragma once

#include <string_view>
#include <vector>

#include "ast/lib.h"
#include "registry/lib.h"
#include "syntax/lib.h"

namespace vell {

struct Analysis {
  Document document;
  std::vector<Diagnostic> diagnostics;
};

Analysis analyse(std::string_view source, const Registry& registry);
Analysis analyse_builtin(std::string_view source);

}  // namespace vell
