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
// The findings of analyse alone. The trees are let go as soon as they have
// been read, so a long page's document is never held whole.
std::vector<Diagnostic> diagnose(std::string_view source, const Registry& registry);
Analysis analyse_builtin(std::string_view source);

}  // namespace vell
