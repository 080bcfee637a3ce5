// Source text to Document, against a Registry, with every lexer and parser diagnostic.
#pragma once

#include <string_view>
#include <vector>

#include "ast/lib.h"
#include "registry/lib.h"
#include "syntax/lib.h"

namespace vell {

struct ParseResult {
  Document document;
  std::vector<Diagnostic> diagnostics;  // the lexer's first
};

ParseResult parse(std::string_view source, const Registry& registry);

// The value a token stands for after `name=` (also for `state` values).
Value token_value(const Token& token);

bool http_method(std::string_view word);

}  // namespace vell
