/*
 * Fixes, once per generated React file, the identifier each declared thing is written under. The
 * constructor works in a set order: imported names are reserved, then the component, types, states
 * and resources are claimed, and last the setters, loaders and callbacks built from them. All of
 * these go through one table, so of two clashing names the one claimed earlier stands. The results
 * land in maps that the accessors read, and later code can add derived names through `claim`.
 */
#include "syntax/concat.h"
#include "codegen/react/symbols.h"

#include "codegen/lib.h"
#include "codegen/react/actions.h"
#include "codegen/react/runtime.h"

namespace vell::react {
namespace {

// What the generated file declares or binds itself where a document's
// expression may stand beside it: the React imports, the runtime, and the
// parameters and locals that wrap lowered expressions (an event `e`, a row
// `item` and its index `i`, a tab `option`, the filters' `it` and `v`, the
// loader's and the mutations' locals).
constexpr std::string_view generated_names[] = {
    "React", "useState", "useCallback", "useEffect", "useMemo", "Component", "ReactNode",
    "e", "i", "item", "option", "it", "v", "controller", "alive", "snapshot", "optimistic",
    "created", "body",
};

constexpr std::string_view kBackend = "react";

const ReservedNames& reserved_names() {
  static const ReservedNames names{generated_names, runtime_names};
  return names;
}

}  // namespace

Symbols::Symbols(const Document& document, DiagnosticList& notes,
                 const std::vector<std::string_view>& imported)
    : table_(reserved_names()), notes_(notes) {
  // Done before the first claim, so that a document name equal to an import is the one that
  // changes.
  table_.reserve(imported);
  const Span page_span = document.page ? document.page->span : Span{};
  component_ = table_.claim(component_name(document), NameKind::Value, notes_, kBackend, page_span);
  for (const TypeDecl& type : document.types)
    types_.try_emplace(std::string(type.name), claim_type(type.name, type.span));
  // The document's own names first, so that a name the file derives (a
  // setter, a loader) yields to a declared one rather than the other way.
  for (const State& state : document.states) {
    // A state declared twice keeps the first one's variable; claiming the name again would count
    // as a clash with itself.
    if (states_.count(state.name)) continue;
    StateSymbols names;
    names.var = table_.claim(state.name, NameKind::Value, notes_, kBackend, state.span);
    states_.emplace(state.name, std::move(names));
  }
  for (const Resource& resource : document.resources) {
    if (resources_.count(std::string(resource.name))) continue;
    ResourceSymbols names;
    names.rows = table_.claim(resource.name, NameKind::Value, notes_, kBackend, resource.span);
    resources_.emplace(resource.name, std::move(names));
  }
  for (const State& state : document.states) {
    StateSymbols& names = states_.at(state.name);
    // A repeated state finds its setter already made. The setter is built from the name after any
    // renaming, so the pair still match.
    if (names.setter.empty()) names.setter = claim(setter_name(names.var));
  }
  for (const Resource& resource : document.resources) {
    ResourceSymbols& names = resources_.at(std::string(resource.name));
    // Rows setter already present means an earlier resource has this name. This one then gets
    // callbacks only: if the first `tasks` has `add` and the second `add` and `drop`, the second's
    // `add` is renamed and `tasksDrop` stands. The key is the resource's address, so the document
    // must not be moved or copied while these names are in use.
    if (!names.set_rows.empty()) {
      std::vector<std::string>& own = later_mutations_[&resource];
      for (const Mutation& mutation : resource.mutations)
        own.push_back(claim(concat({names.rows, capitalize(mutation.name)})));
      continue;
    }
    const std::string upper = capitalize(names.rows);
    names.set_rows = claim(concat({"set", upper}));
    names.loading = claim(concat({names.rows, "Loading"}));
    names.set_loading = claim(concat({"set", upper, "Loading"}));
    names.error = claim(concat({names.rows, "Error"}));
    names.set_error = claim(concat({"set", upper, "Error"}));
    names.saving = claim(concat({names.rows, "Saving"}));
    names.set_saving = claim(concat({"set", upper, "Saving"}));
    names.list = claim(concat({names.rows, "List"}));
    for (const Mutation& mutation : resource.mutations)
      names.mutations.push_back(claim(concat({names.rows, capitalize(mutation.name)})));
  }
}

const StateSymbols* Symbols::state(std::string_view name) const {
  const auto found = states_.find(std::string(name));
  return found == states_.end() ? nullptr : &found->second;
}

const ResourceSymbols* Symbols::resource(std::string_view name) const {
  const auto found = resources_.find(std::string(name));
  return found == resources_.end() ? nullptr : &found->second;
}

const std::vector<std::string>& Symbols::mutations(const Resource& resource) const {
  // Found by address, so pass an element of the document given to the constructor, not a copy. A
  // resource whose name that document lacks makes `at` throw.
  const auto later = later_mutations_.find(&resource);
  return later != later_mutations_.end() ? later->second : resources_.at(std::string(resource.name)).mutations;
}

const std::string* Symbols::type(std::string_view name) const {
  const auto found = types_.find(std::string(name));
  return found == types_.end() ? nullptr : &found->second;
}

std::optional<std::string> Symbols::declared(std::string_view name) const {
  // A name borne by both a state and a resource reads as the state.
  if (const StateSymbols* s = state(name)) return s->var;
  if (const ResourceSymbols* r = resource(name)) return r->rows;
  return std::nullopt;
}

std::string Symbols::claim(std::string_view wanted) { return table_.claim(wanted, NameKind::Value); }

std::string Symbols::claim_type(std::string_view wanted, const Span& span) {
  return table_.claim(wanted, NameKind::Type, notes_, kBackend, span);
}

}  // namespace vell::react
