// Action texts (">count++", ">todos.add{title: draft}", ">tab=done") lowered
// to statements of the custom element's class: state through #set, resource
// calls through the generated load and mutation methods.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "codegen/expr.h"
#include "codegen/wc/bindings.h"

namespace vell::wc {

// The statements of `action`, joined by one blank; empty when there is none.
// A statement that names no declared state or resource method is reported
// at `span` and left out. `row_toggle` is the field a check or toggle shows;
// it is flipped by a mutation called without a body inside a row.
std::string lower_wc_action(const WcBindings& bindings, std::string_view action,
                            const ExprScope& scope, std::optional<std::string_view> row_toggle,
                            const Span& span);

// Whether the mutation is about one row: its URL names a row field.
bool item_bound(const Mutation& mutation);

}  // namespace vell::wc
