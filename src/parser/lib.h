// Source text to Document, against a Registry, with every lexer and parser diagnostic.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "ast/lib.h"
#include "registry/lib.h"
#include "syntax/lib.h"

namespace vell {

struct ParseResult {
  Document document;
  DiagnosticList diagnostics;  // the lexer's first
};

ParseResult parse(std::string_view source, const Registry& registry);

// Called after each piece of the source is parsed, with the document so far,
// where that piece's top-level trees start in its `nodes`, and whether the
// parse has found an Error so far (its findings join `diagnostics` only at
// the end); it may replace those trees (and only those) in place.
using TreesParsed = std::function<void(Document& document, size_t first, bool error_found)>;

// parse into a fresh `document`, appending what parse reports to
// `diagnostics`, and handing each piece's trees to `parsed` (when set) as
// soon as they are built, so that a caller can go on with them while they
// are still in cache. Unlike parse, the document's texts borrow `source`:
// it must outlive every read of the document's nodes.
void parse_into(std::string_view source, const Registry& registry, Document& document,
                DiagnosticList& diagnostics, const TreesParsed& parsed);

// Whether every top-level directive of `source` comes before its first
// element and no line starts a `js` block: then the declarations that the
// analysis of a tree consults are all known once the first tree is parsed.
// Lines it cannot be sure of count against it.
bool declarations_lead(std::string_view source);

// The value a token stands for after `name=` (also for `state` values); its
// text is kept in `texts` unless it lies in the source `texts` borrows, and
// its expression in `lists` when given.
Value token_value(const Token& token, TextArena& texts, ListArena* lists = nullptr);

bool http_method(std::string_view word);

}  // namespace vell
