// The name pass: every reference checked against what the document declares.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/lib.h"
#include "registry/lib.h"
#include "syntax/lib.h"

namespace vell {

void check_names(const Document& document, const Registry& registry,
                 std::vector<Diagnostic>& diagnostics);
void check_reference(std::string_view text, const Span& span,
                     const std::vector<std::string>& declared,
                     std::vector<Diagnostic>& diagnostics, std::string_view context);
std::vector<std::string> assigned_names(std::string_view action);
std::vector<std::string> placeholders(std::string_view text);
void js_names(const std::vector<Node>& nodes, std::vector<std::string>& out);

// Character edit distance.
uint64_t levenshtein(std::string_view a, std::string_view b);
// "did you mean `{}`?" for the nearest candidate within distance 2, ties to the earliest.
std::optional<std::string> did_you_mean(std::string_view word,
                                        const std::vector<std::string>& candidates);

}  // namespace vell
