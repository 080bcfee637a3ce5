// Lowering binding expressions to JavaScript for the script-emitting backends.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codegen/names.h"
#include "syntax/expr.h"

namespace vell {

struct ExprScope {
  std::vector<std::string> row_fields;  // names read from the row variable
  std::string item = "item";            // row variable; empty also means "item"
  std::vector<std::string> collections; // roots whose value is a list of rows
  std::vector<std::pair<std::string, std::string>> done_fields;  // (collection, boolean field)
  std::vector<std::pair<std::string, std::string>> renames;      // (whole lowered text, replacement)
  std::string state_prefix;             // put before every root that is not a row field
  // The file's names: a root that is no row field is written as the name the
  // table gave it (a document's `class` may be written `class_`). Not owned.
  const NameTable* names = nullptr;

  ExprScope() = default;
  explicit ExprScope(std::vector<std::string> row_fields);

  // Each replaces one list by the given one.
  ExprScope with_collections(std::vector<std::string> names) &&;
  ExprScope with_collections(std::vector<std::string> names) const&;
  ExprScope with_done_fields(std::vector<std::pair<std::string, std::string>> pairs) &&;
  ExprScope with_done_fields(std::vector<std::pair<std::string, std::string>> pairs) const&;
  ExprScope with_renames(std::vector<std::pair<std::string, std::string>> pairs) &&;
  ExprScope with_renames(std::vector<std::pair<std::string, std::string>> pairs) const&;
};

// A JavaScript expression for `expr`. An unreadable (Invalid) expression
// becomes an inert string literal of its text, never code.
std::string lower_expr(const Expr& expr, const ExprScope& scope);

// The text with each "{expr}" hole lowered, braces kept, literal text unescaped.
std::string lower_text(std::string_view text, const ExprScope& scope);

// A quoted literal when the text has no "{", else "{`...${js}...`}".
std::string lower_attr_value(std::string_view text, const ExprScope& scope);

// Escapes backslash, backtick and "{" for the literal part of a template literal.
std::string escape_template_text(std::string_view text);

// "key: js" for every comma-separated piece of an object body that holds a ":".
std::vector<std::string> style_pairs(std::string_view object_text, const ExprScope& scope);

}  // namespace vell
