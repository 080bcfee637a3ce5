// Expansion of user-defined components (`def` and `slot`) in place.
#pragma once

#include <memory>
#include <vector>

#include "ast/lib.h"
#include "syntax/lib.h"

namespace vell {

void expand(Document& document, std::vector<Diagnostic>& diagnostics);

// The same expansion for a caller that is handed a page's top-level trees a
// run at a time, in page order, once every `def` is known: the defs are
// checked on construction, and each `trees` call expands the next run in
// place with the node budget the earlier runs left. Over the runs of a list
// it reports and builds what expand does over the whole list. `document`
// (its defs) and `diagnostics` must outlive it.
class Expansion {
 public:
  Expansion(const Document& document, std::vector<Diagnostic>& diagnostics);
  Expansion(const Expansion&) = delete;
  Expansion& operator=(const Expansion&) = delete;
  ~Expansion();

  void trees(std::vector<Node>& nodes);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vell
