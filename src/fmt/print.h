// The formatter: a source printed in its formatted form (comments, blank
// lines and order kept) or its canonical form (comments and blank lines
// dropped, directives hoisted and sorted). It works on the lexer's lines, so
// a source full of errors still prints.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/lib.h"

namespace vell {

struct Printed {
  std::string text;
  DiagnosticList diagnostics;  // the lexer's, in its order
  bool changed = false;                 // text differs from the source
};

// One physical line of the source, in source order.
struct PrintItem {
  enum class Kind : uint8_t { Line, Comment, Blank };
  Kind kind = Kind::Blank;
  size_t line = 0;             // Line: index into the lexer's lines
  std::string_view comment;    // Comment: the trimmed text, beginning "//"
};

// Where one lexer line goes. One per lexer line, indexed like them.
struct LineLayout {
  std::optional<std::string_view> parent;  // first word of the parent line
  size_t depth = 0;                        // two spaces each
  size_t extra = 0;   // spaces kept beyond the depth inside a verbatim region
  bool verbatim = false;  // a block body or content line, printed as written
  // A verbatim line shallower than its region's first line: it keeps no
  // spaces of its own, like that first line.
  bool shallow = false;
};

enum class BlockMode : uint8_t { Normal, Opener, Inside };

struct NestEntry {
  size_t indent = 0;
  size_t depth = 0;
  std::optional<std::string_view> word;
  bool content = false;  // the lines under this one are verbatim
  size_t child_depth = 0;
  BlockMode block = BlockMode::Normal;
  // The indentation the region's lines are measured from: an opener's first
  // region line fixes it, as the parser does.
  std::optional<size_t> base;
};

// The cells of one mutation line while the columns are aligned.
struct MutationRow {
  std::string_view name;
  std::string_view method;
  std::string_view path;
  std::optional<std::string> body;
  std::vector<std::string> rest;
};

Printed print_source(std::string_view source, bool canonical);

// The same, lexing pieces of at least `piece_bytes` bytes, each cut at a line
// at the margin; the text does not depend on where the cuts fall.
Printed print_source(std::string_view source, bool canonical, size_t piece_bytes);

// The printed text alone, as the module's `format` and `canonical` return
// it. The lexer's findings are let go piece by piece, so that a page of a
// million stray bytes holds one piece's findings at a time, not a million.
std::string print_text(std::string_view source, bool canonical);
std::string print_text(std::string_view source, bool canonical, size_t piece_bytes);

}  // namespace vell
