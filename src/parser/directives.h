// Top-level directive lines: def, page, type, data, state, store, on.
#pragma once

#include <string_view>
#include <vector>

#include "parser/context.h"

namespace vell {

// Whether a margin line whose first token is `word` is a directive.
bool is_directive_word(std::string_view word);

// True when the line at the cursor (indent 0) was a directive and has been
// consumed with the lines it owns; false with nothing consumed or reported.
bool parse_directive(ParseContext& context);

// The pieces of a `{a, b:bool}` field list: split at commas, trimmed, empty
// ones dropped.
std::vector<std::string_view> field_list(std::string_view text);

// The directive's line has already been consumed when these run.
void parse_type(ParseContext& context, const Line& line);
void parse_data(ParseContext& context, const Line& line);

}  // namespace vell
