// Helpers the code generators' tests share: documents parsed from source, and
// gap warnings reduced to their messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ast/lib.h"
#include "parser/lib.h"
#include "registry/lib.h"

namespace vell::testing {

inline Document doc(std::string_view source) {
  return parse(source, Registry::builtin()).document;
}

inline std::vector<std::string> messages(const DiagnosticList& diagnostics) {
  std::vector<std::string> out;
  for (const Diagnostic& d : diagnostics) out.push_back(d.message.str());
  return out;
}

// The gap message as the html backend words it.
inline std::string html_gap(std::string_view message) {
  return "`html` backend: " + std::string(message);
}

}  // namespace vell::testing
