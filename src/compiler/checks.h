// The document pass and the attribute and repeater checks it walks with.
#pragma once

#include <memory>
#include <vector>

#include "ast/lib.h"
#include "compiler/attributes.h"
#include "compiler/document_index.h"
#include "compiler/types.h"
#include "registry/lib.h"
#include "syntax/lib.h"

namespace vell {

void check_document(const Document& document, const Registry& registry,
                    DiagnosticList& diagnostics);

// check_document in steps, for a driver that takes each tree through every
// pass while it is still in cache: construction checks the resources, then
// the trees one at a time, in order, then finish.
struct DocumentPass {
  // `shared` and `type_rows`, when given, are the document's index and
  // rows of types that the other passes read too.
  DocumentPass(const Document& document, const Registry& registry,
               DiagnosticList& diagnostics,
               std::shared_ptr<const DocumentIndex> shared = nullptr,
               std::shared_ptr<const TypeRows> type_rows = nullptr);
  void tree(const Node& node, DiagnosticList& diagnostics);
  void finish(DiagnosticList& diagnostics);
  // Whether finish will find an Error, asked before it, without a finding
  // made: a link to an id the page lacks. The links before the first such
  // one are not looked at again.
  bool finds_error();

  const Document& document;
  const Registry& registry;
  std::shared_ptr<const DocumentIndex> shared_index;
  const DocumentIndex& index;
  // Which types are declared, and the fields of each.
  std::shared_ptr<const TypeRows> shared_rows;
  const TypeRows& rows;
  PageMarks marks;
  NameSet used;  // the names the trees read, gathered on the same walk
  size_t links_found = 0;  // the links finds_error found to ids the page has
};

}  // namespace vell
