// The analysis entry: parse, expand, name pass, document pass, type pass,
// all appending to one diagnostics list.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "ast/lib.h"
#include "registry/lib.h"
#include "syntax/lib.h"

namespace vell {

struct Analysis {
  Document document;
  DiagnosticList diagnostics;
};

Analysis analyse(std::string_view source, const Registry& registry);
// The findings of analyse alone. The trees are let go as soon as they have
// been read, so a long page's document is never held whole.
DiagnosticList diagnose(std::string_view source, const Registry& registry);
// The same findings as lists whose concatenation, in order, is diagnose's:
// a page of a million findings is not joined into one more list of them.
std::vector<DiagnosticList> diagnose_lists(std::string_view source, const Registry& registry);
Analysis analyse_builtin(std::string_view source);

// Called with each run of top-level trees, expanded and in source order, as
// soon as every pass has read it, with whether an Error has been found so
// far; it answers whether the run stays in the document. A page whose
// declarations lead comes in many runs, any other page in one at the end.
// The document it is shown is `analysis.document`, which stays where it is.
// After the last run it may be called once more with no trees and an Error
// found, when the page's end makes one certain before the passes' last
// findings are made: a reader holding output for the page lets it go then.
using TreesRead =
    std::function<bool(const Document& document, const std::vector<Node>& run, bool error_found)>;
// The document's texts borrow `source`, which must outlive every read of it;
// analyse keeps a copy of its own.
// With `stage_lists`, the findings of the stages after the parse are moved
// there list by list, in order, instead of being joined into the analysis's.
void analyse_each(std::string_view source, const Registry& registry, const TreesRead& read,
                  Analysis& analysis, std::vector<DiagnosticList>* stage_lists = nullptr);

}  // namespace vell
