// Whether the markup of a `raw` block can run anything, judged by a real
// HTML5 parser against a closed table of static elements and attributes.
// At level core a document may come from an untrusted agent, so every
// backend writes a block there only when it is inert.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/lib.h"
#include "syntax/lib.h"

namespace vell {

// Where the block's markup lands: HTML, or JSX and Svelte markup, in which
// `{` and `}` open and close live code.
enum class RawTarget : uint8_t { Html, Script };

// More `<` than this in one block is refused unread: the HTML parser's
// tree building costs up to the nesting depth per tag.
inline constexpr size_t raw_markup_tag_limit = 2048;

// The scheme of an address the way a browser reads it (leading and trailing
// controls and spaces dropped, tabs and line breaks removed anywhere),
// lower-cased with its colon; empty for a relative address. `cleaned` gets
// the address as read, lower-cased.
std::string address_scheme(std::string_view value, std::string& cleaned);

// At level core a document may come from an untrusted agent: an image loads
// only from the web, a relative address or an image data URL. Any other
// source costs a VELL0030 Warning at the node and false, and is not written.
bool image_source_writable(const Document& document, const Node& node, std::string_view src,
                           std::string_view backend, DiagnosticList& notes);

// The first thing that makes the lines (joined by "\n") executable or
// unreadable, as a message phrase ("the element `<script>`"); none when the
// markup holds only text and the table's elements and attributes.
std::optional<std::string> raw_markup_hazard(const List<Text>& lines, RawTarget target);

// Whether `backend` writes the `raw` node's lines: always at level app; at
// level core only when they are inert, otherwise a VELL0030 Warning at the
// node names what was found and the block is left out.
bool raw_block_writable(const Document& document, const Node& node, std::string_view backend,
                        RawTarget target, DiagnosticList& notes);

}  // namespace vell
