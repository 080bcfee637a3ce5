#include "compiler/analysis.h"

#include <utility>

#include "compiler/checks.h"
#include "compiler/expand.h"
#include "compiler/names.h"
#include "compiler/types.h"
#include "parser/lib.h"

namespace vell {

// Every stage appends to the one list and none is skipped because an earlier
// one complained: a caller repairing a document wants every finding at once.
Analysis analyse(std::string_view source, const Registry& registry) {
  ParseResult parsed = parse(source, registry);
  Analysis analysis{std::move(parsed.document), std::move(parsed.diagnostics)};
  expand(analysis.document, analysis.diagnostics);
  check_names(analysis.document, registry, analysis.diagnostics);
  check_document(analysis.document, registry, analysis.diagnostics);
  check_types(analysis.document, analysis.diagnostics);
  return analysis;
}

Analysis analyse_builtin(std::string_view source) {
  const Registry registry = Registry::builtin();
  return analyse(source, registry);
}

}  // namespace vell
