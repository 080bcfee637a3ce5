// What one Svelte emit shares between the script block, the markup and the
// action lowering. Nothing of it outlives the call.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ast/decl_index.h"
#include "ast/domain_index.h"
#include "ast/lib.h"
#include "codegen/budget.h"
#include "codegen/done_fields.h"
#include "codegen/expr.h"
#include "codegen/names.h"
#include "codegen/theme.h"
#include "syntax/lib.h"

namespace vell::svelte {

inline constexpr std::string_view kBackend = "svelte";

// The names one used resource's code is written under.
struct ResourceNames {
  std::string rows, loading, error, saving, list;
  std::vector<std::string> mutations;  // one function per mutation, declaration order
};

struct SvelteContext {
  SvelteContext(const Document& document, DiagnosticList& notes, OutputBudget& budget)
      : document(document), notes(notes), budget(budget) {}

  const Document& document;
  DiagnosticList& notes;
  OutputBudget& budget;
  // The first resource and type of each name, which each repeater and each
  // action's call asks for.
  DeclIndex decls{document};
  // Where the markup begins in the text it is written into, after the
  // script block: the budget is asked about the markup alone.
  size_t markup_start = 0;
  // Every name the file writes: the generated locals reserved first, then
  // the document's states and resources claimed in declaration order.
  NameTable names;
  // Whether an assigned value is a member of its state's domain.
  DomainIndex domains;
  // The states the script declares: those the page uses.
  std::unordered_set<std::string_view> declared_states;
  std::vector<std::string> resources;  // all resource names, declaration order
  std::shared_ptr<const DoneFields> done_fields;
  // The used resources' names, by the document's resource name.
  std::unordered_map<std::string, ResourceNames> resource_names;
  // The derived list each filtered repeater iterates.
  std::unordered_map<const Node*, std::string> derived;
  ExprScope scope;  // the component's: no row fields
  ClassCache classes;
  // The class attribute of a table cell, made by the first table.
  std::optional<std::string> cell_classes;
  // Row scopes of repeaters, alive until the markup is written: one per
  // row type, so that repeaters over the same rows share it, and with it
  // what is lowered under it. Keyed by the index's field list of the type,
  // one object per type: comparing the lists themselves read every field
  // at every repeater.
  std::deque<ExprScope> row_scopes;
  std::map<const std::vector<std::string>*, const ExprScope*> row_scope_of;
  // Each element action's statements, by action text, scope and the field
  // a checkbox shows (its save sends that field flipped), and each text
  // with holes, by its scope.
  LoweredCache actions;
  LoweredCache texts;

  // The state of that name when the script declares it: markup and handlers
  // never name a variable the component does not have.
  const State* state(std::string_view name) const {
    return declared_states.count(name) ? find_state(document, name) : nullptr;
  }
};

}  // namespace vell::svelte
