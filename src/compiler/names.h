// The name pass: every reference checked against what the document declares.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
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

// `_`, or a letter or digit in the Unicode sense: what names are made of.
bool is_word_char(char32_t cp);

// Character edit distance.
uint64_t levenshtein(std::string_view a, std::string_view b);
// "did you mean `{}`?" for the nearest candidate within distance 2, ties to the earliest.
std::optional<std::string> did_you_mean(std::string_view word,
                                        const std::vector<std::string>& candidates);

struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

// Names in scope: kept in declaration order for the nearest-name help, and
// hashed so that a found name costs one lookup however many are declared. A
// repeater's row fields form an inner scope chained to the one around it, so
// widening a scope never copies it.
struct DeclaredNames {
  std::vector<std::string> ordered;
  std::unordered_set<std::string, NameHash, std::equal_to<>> set;
  const DeclaredNames* outer = nullptr;  // its names come first in the order

  void add(std::string name);
  bool contains(std::string_view name) const;
};

// check_reference against a hashed scope; the same findings as the list form.
void check_reference(std::string_view text, const Span& span, const DeclaredNames& declared,
                     std::vector<Diagnostic>& diagnostics, std::string_view context);

}  // namespace vell
