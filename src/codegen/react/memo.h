// Derived values (a filter or a sum over a resource's rows) that the page
// shows more than once are computed once per render with useMemo.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ast/lib.h"
#include "codegen/expr.h"
#include "codegen/react/symbols.h"

namespace vell::react {

struct MemoCandidate {
  std::string js;      // the lowered expression
  std::string source;  // the binding's text where it was first met
  uint64_t count = 0;
  Span span;           // of the node it was first met on
};

// Every binding outside a list or table whose lowering filters or reduces,
// grouped by its lowered text, in document order.
std::vector<MemoCandidate> memo_candidates(std::span<const Node> nodes, const ExprScope& scope);

// The constant name a memo's source asks for: its letters and digits, each
// run after a gap upper-cased at its first character; "memo" when none.
std::string memo_name(std::string_view source);

struct Memos {
  std::vector<std::string> declarations;  // each a comment line and a useMemo line
  std::vector<std::pair<std::string, std::string>> renames;  // (js, constant)
};

// The declarations of the candidates used twice or more, each named through
// the file's symbols; `scope` is the one the candidates were lowered under.
Memos memoise(const Document& document, const std::vector<MemoCandidate>& candidates,
              const ExprScope& scope, Symbols& symbols);

}  // namespace vell::react
