// The type model, expression typing and the node type checks.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ast/lib.h"
#include "compiler/document_index.h"
#include "syntax/expr.h"
#include "syntax/lib.h"

namespace vell {

void check_types(const Document& document, DiagnosticList& diagnostics);

// What a binding can be known to produce. Nothing is written on states: a
// state's type follows from its domain or initial value.
enum class Ty : uint8_t { Num, Str, Bool, List, Unknown };

std::string_view ty_message_name(Ty ty);  // "a number" ...
std::string_view ty_debug_name(Ty ty);    // "Num" ...
// A field's declared type name: "int", "float", "number" are numbers,
// "bool", "boolean" booleans, anything else text.
Ty ty_from_field_type(std::string_view type_name);
// A state's type, from its domain or initial value.
Ty state_ty(const State& state);

// A row's fields and their types, a later field of a name replacing an
// earlier one. Names borrow the analysed document's texts; an environment
// never outlives the type pass of that document. Kept sorted by name in one
// flat list, since a page may declare hundreds of thousands of types and a
// hashed table of nodes for each costs several allocations.
class RowFields {
 public:
  using Field = std::pair<std::string_view, Ty>;
  RowFields() = default;
  // In declaration order.
  explicit RowFields(std::vector<Field> fields);
  RowFields(std::initializer_list<Field> fields) : RowFields(std::vector<Field>(fields)) {}

  const Ty* find(std::string_view name) const;
  // By name, in byte order.
  std::vector<Field>::const_iterator begin() const { return fields_.begin(); }
  std::vector<Field>::const_iterator end() const { return fields_.end(); }
  size_t size() const { return fields_.size(); }

  // The boolean fields as a finding lists them, in byte order, and how many
  // there are: asked at every `.open` and `.done` of the row, so that a row
  // of many fields read many times is looked through once.
  struct Flags {
    size_t count = 0;
    std::string text;
  };
  const Flags& flags() const;

 private:
  std::vector<Field> fields_;
  // Made on the first question, and held apart: a page may declare
  // hundreds of thousands of rows, and few are ever asked.
  mutable std::unique_ptr<Flags> flags_;
};

// The state a name reads: the last declared of it. A flat table, as a page
// may declare hundreds of thousands; the type follows from the state.
using StateTypes = FirstByName<State>;

// The row of each declared type: the last declaration of a name counts.
class TypeRows {
 public:
  // `index`, when given, is the document's, whose table of each name's
  // first type serves as the last where no name is declared twice: a page
  // may declare hundreds of thousands of types.
  explicit TypeRows(const Document& document, std::shared_ptr<const DocumentIndex> index = nullptr);
  const RowFields* find(std::string_view type) const;
  // Whether a type of the name is declared: find without making its row.
  bool declares(std::string_view type) const { return last(type) != nullptr; }

 private:
  const TypeDecl* last(std::string_view type) const;

  const TypeDecl* first_ = nullptr;
  // Each row made on the first question about it, and where it is kept, by
  // declaration (0 for one not made): a page may declare hundreds of
  // thousands of types and read the rows of a few.
  mutable std::deque<RowFields> rows_;
  mutable std::vector<size_t> made_;
  std::shared_ptr<const DocumentIndex> index_;  // when its first of each name is the last
  FirstByName<TypeDecl> last_;                  // otherwise
};

// The row of each resource whose element type is declared: of the
// resources of a name, the last such one counts.
class ResourceRows {
 public:
  ResourceRows(const Document& document, std::shared_ptr<const TypeRows> types);
  const RowFields* find(std::string_view resource) const;

 private:
  std::shared_ptr<const TypeRows> types_;
  FirstByName<Resource> last_;
};

// The texts of the findings that compare a state with a text outside its
// domain, made once per state and text and shared by every such finding: a
// page may repeat one comparison on line after line, and the help quotes
// the state's domain.
struct DomainTexts {
  struct Texts {
    DiagnosticText help;
    std::unordered_map<std::string, DiagnosticText, TextHash, std::equal_to<>> messages;
  };
  Texts& of(const State& state) { return by_state[&state]; }
  std::unordered_map<const State*, Texts> by_state;
};

struct TypeEnv {
  // Shared so that giving every child its own environment costs nothing.
  std::shared_ptr<const StateTypes> states;
  std::shared_ptr<const ResourceRows> resources;
  // The first declaration of each name: the domain test and the repeaters.
  std::shared_ptr<const DocumentIndex> declarations;
  // The row field map of every declared type, for repeaters given `of=`.
  std::shared_ptr<const TypeRows> types;
  // The row in scope inside a repeater; absent at the top level.
  const RowFields* row = nullptr;
  // Filled as the walk reports; shared by every copy of the environment.
  std::shared_ptr<DomainTexts> domain_texts;

  // `shared` and `rows`, when given, are the document's index and rows of
  // types that the other passes read too.
  static TypeEnv make(const Document& document, std::shared_ptr<const DocumentIndex> shared = nullptr,
                      std::shared_ptr<const TypeRows> rows = nullptr);
  TypeEnv with_row(const RowFields* row) const;
};

Ty infer_expr(const Expr& expr, const TypeEnv& env, const Span& span,
              DiagnosticList& diagnostics);
void check_domain(const Expr& expr, const TypeEnv& env, const Span& span,
                  DiagnosticList& diagnostics);
void state_type_help(DiagnosticList& diagnostics, const Span& span, std::string message);

void check_node_types(const Node& node, const Document& document, const TypeEnv& env,
                      DiagnosticList& diagnostics);
// check_node_types for one node, its children left out, in the row
// `env.row`: type_node for what its line says, then type_holes for each
// batch of its holes in order, as for_each_hole_batch gives them.
void type_node(const Node& node, const TypeEnv& env, DiagnosticList& diagnostics);
void type_holes(const Node& node, const TypeEnv& env, std::span<const ParsedHole> holes,
                DiagnosticList& diagnostics);
// The row a node's children stand in: the one its repeater source names
// (`repeated`, as indexed_repeater_source answers), else `row`, its own.
const RowFields* child_row(const TypeEnv& env, const std::optional<RepeaterSource>& repeated,
                           const RowFields* row);

// check_types in steps, for a driver that takes each tree through every pass
// while it is still in cache: the trees one at a time, in order, then finish.
struct TypePass {
  explicit TypePass(const Document& document, std::shared_ptr<const DocumentIndex> shared = nullptr,
                    std::shared_ptr<const TypeRows> rows = nullptr);
  void tree(const Node& node, DiagnosticList& diagnostics) const;
  void finish(DiagnosticList& diagnostics) const;

  const Document& document;
  TypeEnv env;
};

}  // namespace vell
