// Pieces several backends write alike: the columns and header of a table,
// the filter of a repeater's rows, the options of a select and the boolean
// field of each resource's rows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/decl_index.h"
#include "ast/lib.h"
#include "syntax/lib.h"

namespace vell {

// The comma-separated names of the first `cols=` when it is a string or a
// word, trimmed, empty pieces dropped; empty for any other value.
std::vector<std::string> table_cols(const Node& node);

// The <thead> lines, each after `indent`; none when the table names no columns.
// `class_attr` is the attribute the caller writes classes into ("class", "className").
std::optional<std::string> table_head(const Node& node, std::string_view indent,
                                      std::string_view class_attr);

// At most one gap warning: no columns, or a column count that differs from
// the cells the row template renders.
void check_table_cols(DiagnosticList& diagnostics, std::string_view backend,
                      const Node& node, size_t rendered);

// One JavaScript expression filtering `rows` by the repeater's where= state;
// none when the filter cannot be lowered. `state` is the expression that
// reads the state ("s.status"); `field` the row field it is compared with,
// the state's bare name (empty: `state` itself).
std::optional<std::string> filter_pipeline(std::string_view rows, std::string_view state,
                                           std::span<const Text> domain,
                                           const std::vector<std::string>& row_fields,
                                           const std::vector<std::string>& text_fields,
                                           const std::optional<std::string>& done_field,
                                           std::string_view field = {},
                                           const TypeFieldNames* row_type = nullptr);

// The trimmed, non-empty texts of the node's `option` children (views into the node).
std::vector<std::string_view> option_children(const Node& node);

// The option children's texts, else the domain of the state the node's first
// literal names.
std::vector<std::string> select_options(const Document& document, const Node& node);

// (resource, field) for each resource whose row type has exactly one boolean
// field, in the order of the data directives.
// `decls` is the emit's index of the document's declarations.
std::vector<std::pair<std::string, std::string>> bool_fields(const Document& document, const DeclIndex& decls);

}  // namespace vell
