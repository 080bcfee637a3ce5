// Action texts (">count++", ">todos.add{title: draft}", ">tab=done") lowered
// to the statements of a React event handler or effect body.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ast/decl_index.h"
#include "ast/domain_index.h"
#include "ast/lib.h"
#include "codegen/expr.h"
#include "codegen/react/symbols.h"
#include "syntax/lib.h"

namespace vell::react {

struct ActionContext {
  const Document& document;
  const Symbols& symbols;
  DiagnosticList& notes;
  // The domains' sets of the emit, when it keeps them.
  const DomainIndex* domains = nullptr;
  // The emit's first resource of each name, when it keeps them.
  const DeclIndex* decls = nullptr;
};

// The statements of one action text joined by "; ", without a final ";";
// empty when nothing could be lowered. Each statement that cannot be lowered
// costs one gap warning at `span` and is left out.
std::string lower_react_action(ActionContext& context, std::string_view action, const Span& span,
                               const ExprScope& scope);

// "set" and the name with its first character upper-cased.
std::string setter_name(std::string_view name);

}  // namespace vell::react
