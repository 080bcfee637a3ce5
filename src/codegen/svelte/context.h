// What one Svelte emit shares between the script block, the markup and the
// action lowering. Nothing of it outlives the call.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "ast/lib.h"
#include "codegen/budget.h"
#include "codegen/expr.h"
#include "codegen/names.h"
#include "codegen/theme.h"
#include "syntax/lib.h"

namespace vell::svelte {

inline constexpr std::string_view kBackend = "svelte";

struct SvelteContext {
  SvelteContext(const Document& document, std::vector<Diagnostic>& notes, OutputBudget& budget)
      : document(document), notes(notes), budget(budget) {}

  const Document& document;
  std::vector<Diagnostic>& notes;
  OutputBudget& budget;
  // Every name the file writes: the generated locals reserved first, then
  // the document's states and resources claimed in declaration order.
  NameTable names;
  std::vector<std::string> resources;  // all resource names, declaration order
  std::vector<std::pair<std::string, std::string>> done_fields;
  ExprScope scope;  // the component's: no row fields
  ClassCache classes;
  // Row scopes of repeaters, alive until the markup is written.
  std::deque<ExprScope> row_scopes;
};

}  // namespace vell::svelte
