// Shared by the parser's tests: diagnostics compared as whole records.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "parser/lib.h"

namespace vell::testing {

// Parsed diagnostics and hand-written expectations are both turned into the same text, so a test
// compares two lists of strings and a mismatch prints whole records. check_cases sends each source
// through parse_diagnostics and each expected list through describe_all, and both end in the one
// describe that formats the fields. Order counts as well as content, as the lists are compared
// element by element.
struct Expected {
  std::string code;
  Severity severity;
  std::string message;
  std::optional<std::string> help;
  std::optional<std::string> suggestion;
  Span span;
};

inline std::string describe(const std::string& code, Severity severity, const std::string& message,
                            const std::optional<std::string>& help,
                            const std::optional<std::string>& suggestion, const Span& span) {
  std::string text = code + " " + std::string(severity_name(severity)) + " [" +
                     std::to_string(span.start) + "," + std::to_string(span.end) + " " +
                     std::to_string(span.line) + ":" + std::to_string(span.column) + "] " + message;
  text += "\n  help: " + help.value_or("<none>");
  text += "\n  suggestion: " + suggestion.value_or("<none>");
  return text;
}

inline std::optional<std::string> copied(const OptionalText& text) {
  if (!text) return std::nullopt;
  return text->str();
}

inline std::string describe(const Expected& e) {
  return describe(e.code, e.severity, e.message, e.help, e.suggestion, e.span);
}

inline std::string describe(const Diagnostic& d) {
  return describe(std::string(d.code()), d.severity, d.message.str(), copied(d.help),
                  copied(d.suggestion), d.span);
}

// Every diagnostic but the missing-page warning, which most fixtures leave out on purpose.
inline std::vector<std::string> parse_diagnostics(std::string_view source, const Registry& registry) {
  std::vector<std::string> out;
  for (const Diagnostic& d : parse(source, registry).diagnostics) {
    // A case must leave this code out of its expected list, as it is dropped here whatever the
    // source.
    if (d.code_id != Code::VELL0041) out.push_back(describe(d));
  }
  return out;
}

inline std::vector<std::string> describe_all(const std::vector<Expected>& expected) {
  std::vector<std::string> out;
  for (const Expected& e : expected) out.push_back(describe(e));
  return out;
}

struct DiagnosticCase {
  std::string name;
  std::string source;
  bool core = false;
  std::vector<Expected> expected;
};

inline void check_cases(const std::vector<DiagnosticCase>& cases) {
  const Registry app = Registry::builtin();
  const Registry core = Registry::core();
  for (const DiagnosticCase& c : cases) {
    // EXPECT rather than ASSERT, so that one failing case does not stop those after it.
    EXPECT_EQ(parse_diagnostics(c.source, c.core ? core : app), describe_all(c.expected))
        << "case " << c.name << (c.core ? " (core)" : " (app)");
  }
}

}  // namespace vell::testing
