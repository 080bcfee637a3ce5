// The names one React file gives to what the document declares: every state,
// resource, mutation and type name the document chooses is checked and, where
// it cannot stand as written (a reserved word, a clash with a generated name or
// with another declaration), renamed once for the whole file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ast/lib.h"
#include "codegen/names.h"
#include "syntax/lib.h"

namespace vell::react {

struct StateSymbols {
  std::string var;
  std::string setter;
};

struct ResourceSymbols {
  std::string rows, set_rows;
  std::string loading, set_loading;
  std::string error, set_error;
  std::string saving, set_saving;
  std::string list;                    // the loader
  std::vector<std::string> mutations;  // one callback per mutation, in declaration order
};

class Symbols {
 public:
  // Claims the component name, the types, states and resources in declaration
  // order; a rename is reported through `notes`.
  // `imported` are names the file imports besides React's.
  Symbols(const Document& document, DiagnosticList& notes,
          const std::vector<std::string_view>& imported = {});

  const std::string& component() const { return component_; }
  const StateSymbols* state(std::string_view name) const;
  const ResourceSymbols* resource(std::string_view name) const;
  // The callbacks of `resource`'s own mutations, in declaration order. A
  // name reads as the first resource of that name everywhere else, but a
  // later resource of the same name writes its own mutations, which may be
  // more or other than the first's.
  const std::vector<std::string>& mutations(const Resource& resource) const;
  // The written name of a declared type; none for a name no type declares.
  const std::string* type(std::string_view name) const;
  // The file's name table: what expression lowering writes a root as.
  const NameTable& table() const { return table_; }
  // The written name of a declared state or resource; none for other names.
  std::optional<std::string> declared(std::string_view name) const;

  // A name the file derives (a setter, a loader, a memo, a derived list, a
  // constant): `wanted` when it is free and valid, else the checker's
  // replacement. The document chose none of these, so a change is no news
  // to its author and is not reported.
  std::string claim(std::string_view wanted);

 private:
  std::string claim_type(std::string_view wanted, const Span& span);

  NameTable table_;
  DiagnosticList& notes_;
  std::string component_;
  std::unordered_map<std::string, StateSymbols> states_;
  std::unordered_map<std::string, ResourceSymbols> resources_;
  std::unordered_map<const Resource*, std::vector<std::string>> later_mutations_;
  std::unordered_map<std::string, std::string> types_;
};

}  // namespace vell::react
