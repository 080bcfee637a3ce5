// Small helpers the analysis tests share: run a whole document and look at
// its findings by code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compiler/analysis.h"

namespace vell::testing {

inline DiagnosticList with_code(const Analysis& analysis, Code code) {
  DiagnosticList out;
  for (const Diagnostic& d : analysis.diagnostics) {
    if (d.code_id == code) out.push_back(d);
  }
  return out;
}

inline DiagnosticList with_code(std::string_view source, Code code) {
  return with_code(analyse_builtin(source), code);
}

// "VELL0062 `Tsk` is not a declared type", one entry per finding, in order.
inline std::vector<std::string> listing(const Analysis& analysis) {
  std::vector<std::string> out;
  for (const Diagnostic& d : analysis.diagnostics) out.push_back(std::string(d.code()) + " " + d.message.str());
  return out;
}

inline std::vector<std::string> messages(const DiagnosticList& diagnostics) {
  std::vector<std::string> out;
  for (const Diagnostic& d : diagnostics) out.push_back(d.message.str());
  return out;
}

// The span the analysis gives an element or directive on the `number`th
// line of `source` (counted from 1): its text without the indentation.
inline Span line_span(std::string_view source, uint32_t number) {
  size_t start = 0;
  for (uint32_t n = 1; n < number; ++n) start = source.find('\n', start) + 1;
  size_t end = source.find('\n', start);
  if (end == std::string_view::npos) end = source.size();
  size_t indent = 0;
  while (start + indent < end && source[start + indent] == ' ') ++indent;
  return Span{start + indent, end, number, static_cast<uint32_t>(indent + 1)};
}

}  // namespace vell::testing
