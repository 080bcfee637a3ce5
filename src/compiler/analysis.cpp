#include "compiler/analysis.h"

#include <iterator>
#include <utility>
#include <vector>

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
  // The name, document and type passes take each tree in turn while it is
  // still in cache, rather than each walking a long page's whole tree from
  // memory; each keeps its own findings, which are then joined in pass order,
  // as if the passes had run one after the other.
  const Document& document = analysis.document;
  std::vector<Diagnostic> names_found;
  std::vector<Diagnostic> document_found;
  std::vector<Diagnostic> types_found;
  const NamePass names(document, registry);
  DocumentPass checks(document, registry, document_found);
  const TypePass types(document);
  for (const Node& node : document.nodes) {
    names.tree(node, names_found);
    checks.tree(node, document_found);
    types.tree(node, types_found);
  }
  names.finish(names_found);
  checks.finish(document_found);
  types.finish(types_found);
  std::vector<Diagnostic>& out = analysis.diagnostics;
  out.reserve(out.size() + names_found.size() + document_found.size() + types_found.size());
  for (std::vector<Diagnostic>* found : {&names_found, &document_found, &types_found}) {
    out.insert(out.end(), std::make_move_iterator(found->begin()),
               std::make_move_iterator(found->end()));
  }
  return analysis;
}

Analysis analyse_builtin(std::string_view source) {
  // One copy for the process: copying the whole vocabulary on every call
  // cost as much as analysing a short page.
  static const Registry registry = Registry::builtin();
  return analyse(source, registry);
}

}  // namespace vell
