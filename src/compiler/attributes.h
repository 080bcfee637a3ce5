// The element walk of the document pass: ids and link targets, repeated and
// numeric attributes, unreadable bindings, actions, enumerated states,
// `where=` filters and repeaters.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ast/lib.h"
#include "compiler/document_index.h"
#include "compiler/types.h"
#include "registry/lib.h"
#include "syntax/lib.h"
#include "syntax/pages.h"

namespace vell {

// The help of every undeclared type name, a resource's or a repeater's `of=`.
inline constexpr std::string_view kDeclareTypeHelp =
    "declare it with `type Name {field, other:bool}`";

// The marks own their names: a caller that only wants the findings lets a
// tree go once it has been read, before the page's end is checked.
struct AnchorRef {
  std::string name;
  Span span;  // the linking element's
};

// The ids the page carries, each with where its latest element starts, in
// the order they first appear, and hashed in one flat table: a page may
// carry hundreds of thousands, and a table of nodes costs an allocation each.
class PageIds {
 public:
  struct Entry {
    std::string id;
    uint64_t start;  // of the latest element's span
  };
  // Whether `id` is new; an id marked again takes the later place.
  bool mark(std::string_view id, uint64_t start);
  bool contains(std::string_view id) const { return find(id, hash(id)) != kEmpty; }
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    uint32_t entry = kEmpty;
    uint32_t hash = 0;
  };
  static uint32_t hash(std::string_view id) { return static_cast<uint32_t>(std::hash<std::string_view>{}(id)); }
  uint32_t find(std::string_view id, uint32_t hash) const;
  void place(uint32_t entry, uint32_t hash);
  std::vector<Entry> entries_;
  std::vector<Slot, pages::Allocator<Slot>> slots_;  // a power of two, at most half full
};

// What the walk gathers for the checks only the whole page can make.
struct PageMarks {
  std::vector<AnchorRef> anchor_refs;
  PageIds page_ids;
  std::vector<Span> h1_spans;
};

// The checks of check_attributes for one element, its children left out,
// in three steps so that its holes may come a batch at a time: check_element
// first, then check_element_holes for each batch in order (as
// for_each_hole_batch gives them), then finish_element. `repeated` is what
// indexed_repeater_source answers for the element; finish_element gives
// whether its children stand in a row with a declared type, given whether
// it does.
void check_element(const Node& node, PageMarks& marks, DiagnosticList& diagnostics);
void check_element_holes(const Node& node, std::span<const ParsedHole> holes,
                         DiagnosticList& diagnostics);
bool finish_element(const Node& node, const DocumentIndex& index, const Registry& registry,
                    const TypeRows& rows, bool in_row,
                    const std::optional<RepeaterSource>& repeated,
                    DiagnosticList& diagnostics);

// `index` is the document's, built once for the whole walk.
void check_attributes(const Node& node, const Document& document, const DocumentIndex& index,
                      const Registry& registry, const TypeRows& rows, bool in_row,
                      PageMarks& marks, DiagnosticList& diagnostics);

}  // namespace vell
