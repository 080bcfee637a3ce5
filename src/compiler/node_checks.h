// The checks of one element and its subtree: accessible names, surplus bare
// words, child rules, a modifier leading a text tag's prose, and references.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ast/lib.h"
#include "compiler/document_index.h"
#include "compiler/names.h"
#include "registry/lib.h"
#include "registry/tag_index.h"
#include "syntax/lib.h"

namespace vell {

// Checks the node and, with the row fields of each repeater added to the
// scope, its whole subtree. `row_labelled` tells controls that the row
// template around them already names each row.
void check_node(const Node& node, const Document& document, const Registry& registry,
                const DeclaredNames& declared, DiagnosticList& diagnostics,
                bool row_labelled);

// The same, with the document's and the registry's lookups built once by a
// caller that checks many trees. `source` is the analysed text the spans
// point into; a suggestion that rewrites a line is made only with it.
void check_node(const Node& node, const DocumentIndex& index, const TagIndex& tags,
                const DeclaredNames& declared, DiagnosticList& diagnostics,
                bool row_labelled, std::string_view source = {});

// The checks of check_node for one element, its children left out, in the
// scope `declared`.
void check_element_names(const Node& node, const TagIndex& tags, const DeclaredNames& declared,
                         bool row_labelled, DiagnosticList& diagnostics,
                         std::string_view source, TextPool* texts = nullptr);
// The declared type whose fields a repeater's children read by name, from
// what indexed_repeater_source answers for it; null when there is none or it
// declares no field.
const TypeDecl* row_type(const DocumentIndex& index, const std::optional<RepeaterSource>& repeated);
// Those fields as a scope inside `outer`.
std::unique_ptr<DeclaredNames> row_names(const TypeDecl& type, const DeclaredNames& outer);
// The names of `fields` (a scope row_names made) as a scope inside `outer`,
// without copying them.
std::unique_ptr<DeclaredNames> row_names_of(const DeclaredNames& fields, const DeclaredNames& outer);
// A repeater whose row template shows a bound heading names each of its rows.
bool names_each_row(const Node& node);

// Bare words beyond the tag's positional slots (one node, no recursion).
void check_positionals(const Node& node, const Registry& registry,
                       DiagnosticList& diagnostics);

}  // namespace vell
