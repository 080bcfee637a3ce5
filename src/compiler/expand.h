// Expansion of user-defined components (`def` and `slot`) in place.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ast/lib.h"
#include "syntax/lib.h"

namespace vell {

// `source_bytes`, the length of the page's source, sets what expansion may
// copy: the weight (a node counts one, plus one per byte it carries) of
// every copy together stays within the larger of 1 MiB and 16 bytes per
// source byte.
void expand(Document& document, DiagnosticList& diagnostics, uint64_t source_bytes);
uint64_t expansion_budget(uint64_t source_bytes);
// What one node weighs against that budget: one, and one per byte it carries.
uint64_t node_weight(const Node& node);

// The same expansion for a caller that is handed a page's top-level trees a
// run at a time, in page order, once every `def` is known: the defs are
// checked on construction, and each `trees` call expands the next run in
// place with the budget the earlier runs left. Over the runs of a list
// it reports and builds what expand does over the whole list. `document`
// (its defs, and its texts, which the copies' substituted texts are kept
// in) and `diagnostics` must outlive it.
class Expansion {
 public:
  Expansion(const Document& document, DiagnosticList& diagnostics, uint64_t source_bytes);
  Expansion(const Expansion&) = delete;
  Expansion& operator=(const Expansion&) = delete;
  ~Expansion();

  void trees(std::vector<Node>& nodes);

  // The weight a page-level `call` is refused on before anything of it is
  // copied (0 for a node that calls no def that expands, or that vanishes),
  // and the weight of the copies made so far: never less than the figures of
  // the calls that made them.
  uint64_t figure(const Node& call);
  uint64_t spent() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vell
