// Action statements, HTTP methods and request paths.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/lib.h"
#include "compiler/document_index.h"
#include "syntax/lib.h"

namespace vell {

void check_action(std::span<const Text> actions, const Span& span,
                  const Document& document, bool in_row,
                  DiagnosticList& diagnostics);
// The same, answering state and resource names from the document's index.
void check_action(std::span<const Text> actions, const Span& span,
                  const DocumentIndex& index, bool in_row,
                  DiagnosticList& diagnostics);
// A whole decimal floating-point literal, or INF, INFINITY, NAN in any case,
// each with an optional sign: what a value that must be a number may be.
bool reads_as_number(std::string_view text);

void check_http_method(std::string_view method, const Span& span,
                       DiagnosticList& diagnostics);
void check_request_path(std::string_view path, const Span& span,
                        DiagnosticList& diagnostics);

}  // namespace vell
