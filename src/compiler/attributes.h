// The element walk of the document pass: ids and link targets, repeated and
// numeric attributes, unreadable bindings, actions, enumerated states,
// `where=` filters and repeaters.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ast/lib.h"
#include "compiler/document_index.h"
#include "registry/lib.h"
#include "syntax/lib.h"

namespace vell {

// The help of every undeclared type name, a resource's or a repeater's `of=`.
inline constexpr std::string_view kDeclareTypeHelp =
    "declare it with `type Name {field, other:bool}`";

// Declared type name to its field names; keys borrow the document's texts.
using TypeFields = std::unordered_map<std::string_view, std::unordered_set<std::string_view>>;

// The marks own their names: a caller that only wants the findings lets a
// tree go once it has been read, before the page's end is checked.
struct AnchorRef {
  std::string name;
  Span span;  // the linking element's
};

// What the walk gathers for the checks only the whole page can make.
struct PageMarks {
  std::vector<AnchorRef> anchor_refs;
  std::unordered_map<std::string, Span> page_ids;
  std::vector<Span> h1_spans;
};

// The checks of check_attributes for one element, its children left out.
// `holes` are its parsed holes (parse_node_holes) and `repeated` what
// indexed_repeater_source answers for it. Gives whether its children stand
// in a row with a declared type, given whether it does.
bool check_element(const Node& node, const DocumentIndex& index, const Registry& registry,
                   const TypeFields& type_fields, bool in_row, std::span<const ParsedHole> holes,
                   const std::optional<RepeaterSource>& repeated, PageMarks& marks,
                   std::vector<Diagnostic>& diagnostics);

// `index` is the document's, built once for the whole walk.
void check_attributes(const Node& node, const Document& document, const DocumentIndex& index,
                      const Registry& registry, const TypeFields& type_fields, bool in_row,
                      PageMarks& marks, std::vector<Diagnostic>& diagnostics);

}  // namespace vell
