// What one React emit shares between the file assembly and the renderers of
// the returned markup, and the writer the markup is rendered into.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ast/decl_index.h"
#include "ast/domain_index.h"
#include "ast/lib.h"
#include "codegen/budget.h"
#include "codegen/done_fields.h"
#include "codegen/expr.h"
#include "codegen/lib.h"
#include "codegen/line_writer.h"
#include "codegen/theme.h"
#include "codegen/react/symbols.h"
#include "syntax/lib.h"

namespace vell::react {

// The returned markup as it is written, on the core's line writer: a line's
// indentation is its node's level plus one level per enclosing `if=`
// wrapper, whose contents are written one level deeper from the start.
struct Markup {
  LineWriter writer;
  size_t shift = 0;  // levels added by enclosing if= wrappers
  // One level before every line, an empty one included, when the markup
  // stands inside the returned fragment: the lines are written where they
  // stay instead of being indented again afterwards. A raw line loses one
  // final CR there, as a line of text indented afterwards would.
  bool base = false;
  // What `base` added so far (its blanks, less the CRs dropped): the budget
  // is asked about the markup as it would stand without it.
  uint64_t based_bytes = 0;

  // One line at `level`: the indentation, the content and "\n".
  void line(size_t level, std::string_view content);
  // The same, with the content given in pieces.
  void line(size_t level, std::initializer_list<std::string_view> pieces);
  // A line written in place: open_line gives the text to append the
  // content to, after the indentation; close_line ends it. Nothing else is
  // written between the two.
  std::string& open_line(size_t level);
  void close_line();
  // A line of a template that is empty: the wrappers' indentation alone.
  void empty_line();
  // Whole lines, already indented, each ending in "\n".
  void raw_lines(std::string_view lines);
  // A line of a raw block, as written.
  void raw_line(size_t level, std::string_view text);
  // The indentation of a line at `level`, for lines written whole.
  size_t width(size_t level) const { return 2 * (size_t{base} + shift + level); }
  // The bytes written, as they would stand without `base`.
  uint64_t size() const { return writer.text().size() - based_bytes; }
  // The next line written belongs to `source_line` (from 1; 0 is no line).
  void mark(uint32_t source_line);
  uint32_t lines() const { return writer.current_line(); }

 private:
  void at(size_t level);
};

// class_attr of a class text, nothing for an empty one: the form the
// attribute cache keeps.
std::string class_attr_or_none(std::string_view classes);

// One piece of the work left: a node to render, an element's closing line,
// or anything else as a call. The first two are nearly every step, and as
// plain records they cost no allocation of their own.
struct Step {
  enum class Kind : uint8_t { Node, Close, Call };
  Kind kind = Kind::Call;
  // Node: the node, its level and scope. Close: the level.
  const Node* node = nullptr;
  const ExprScope* scope = nullptr;
  size_t level = 0;
  // Close: the line marked before the closing line (0: none), and whether
  // the enclosing form's busy flag comes back with it.
  uint32_t source_line = 0;
  bool restores_busy = false;
  std::string element;
  std::optional<std::string> outer_busy;
  std::function<void()> call;
};

struct ReactContext {
  ReactContext(const Document& document, Symbols& symbols, DiagnosticList& notes,
               OutputBudget& budget, const Registry& registry = codegen_registry())
      : document(document), symbols(symbols), notes(notes), budget(budget), registry(registry) {}

  const Document& document;
  // Each repeater's resource and row type.
  DeclIndex decls{document};
  Symbols& symbols;
  DiagnosticList& notes;
  // Asked after every step of the markup; once spent, nothing more is written.
  OutputBudget& budget;
  // The vocabulary whose entries may name components to render.
  const Registry& registry;
  // The component entry of each tag met, none when the tag names no
  // component element: a page names a few dozen tags thousands of times.
  std::unordered_map<std::string_view, const ComponentDef*> components;
  Markup markup;
  // Component-body declarations in render order (memo declarations first).
  std::vector<std::string> body_decls;
  // Module-level constants (name, text) in the order added.
  std::vector<std::pair<std::string, std::string>> module_consts;
  // The constant of each state a `tabs` selects from, by the state's name:
  // a page of many tabs over as many states asks for each.
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> tab_consts;
  // The class texts met so far: a page repeats a few dozen combinations.
  ClassCache classes;
  // Whether an assigned value is a member of its state's domain.
  DomainIndex domains;
  // The same combinations as whole className attributes: checking and
  // quoting a class text once per combination instead of once per node.
  ClassCache class_attrs{class_attr_or_none};
  // The attribute of a table cell, made by the first table.
  std::optional<std::string> cell_classes;
  bool uses_memo = false;
  std::vector<std::string> collections;
  std::shared_ptr<const DoneFields> done_fields;
  // The resources with a saving flag, and the flag of the enclosing form.
  std::set<std::string, std::less<>> busy;
  std::optional<std::string> form_busy;
  // The component scope: no row fields, the memo renames.
  ExprScope scope;
  // The scopes of repeater rows, alive until the whole markup is written:
  // one per row type, so that repeaters over the same rows share it, and
  // with it what is lowered under it. Keyed by the index's field list of
  // the type, which is one object per type: comparing the lists themselves
  // read every field at every repeater.
  std::deque<ExprScope> row_scopes;
  std::map<const std::vector<std::string>*, const ExprScope*> row_scope_of;
  // Each action text's statements, and each text with holes as JSX, by
  // the scope they are lowered under.
  LoweredCache actions;
  LoweredCache texts;
  // What is left to write, the next step last: rendering never recurses on
  // the document tree, whose depth has no bound.
  std::vector<Step> work;

  // Queues `step` as the next work.
  void later(std::function<void()> step) {
    Step& queued = work.emplace_back();
    queued.call = std::move(step);
  }
};

// Renders each node at `level` under `scope`, in order, and everything the
// nodes push onto the context's work, until the work is done.
void render_nodes(ReactContext& context, std::span<const Node> nodes, size_t level,
                  const ExprScope& scope);

// Queues one node: it is rendered when the work reaches it.
void push_node(ReactContext& context, const Node& node, size_t level, const ExprScope& scope);

// Queues the closing line of `element` at `level`.
void push_close(ReactContext& context, std::string_view element, size_t level);

// Runs the queued work until the stack is back at `depth` entries.
void run_work(ReactContext& context, size_t depth = 0);

// The element renderer for every tag the dispatch does not lower itself.
void render_element(ReactContext& context, const Node& node, size_t level, const ExprScope& scope);

// The element of a vocabulary entry that names a component (`element` set and
// upper-case): its props, field binding, event and children.
void render_component(ReactContext& context, const Node& node, const ComponentDef& def,
                      size_t level, const ExprScope& scope);

// The repeater renderer of `list` and `table`.
void render_repeater(ReactContext& context, const Node& node, size_t level);

// True when the node renders no markup at all (a `js` block, a `raw` block
// for another target, a `tabs` or repeater that cannot be lowered).
bool renders_nothing(const Document& document, const DeclIndex& decls, const Node& node);

void gap(ReactContext& context, const Node& node, std::string message);

// The statements of the node's first action under `scope`, as
// lower_react_action writes them, each distinct text and scope lowered once.
const std::string& node_action(ReactContext& context, const Node& node, const ExprScope& scope);

}  // namespace vell::react
