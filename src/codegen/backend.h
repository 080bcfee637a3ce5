// The interface every code generator implements. A backend is registered by
// name once, in the table of codegen/lookup.cpp.
//
// How a backend is written:
// - every document text it writes goes through a writer of codegen/escape.h
//   chosen by the output context, never through ad-hoc escaping;
// - every name built from the document (states, resources, types, fields,
//   the component) is claimed from one NameTable (codegen/names.h) per file,
//   after the backend reserved its own locals and helpers;
// - authored attributes are written only when the tag accepts them
//   (accepted_attribute in codegen/lib.h), in the target's spelling;
// - trees are walked with an explicit stack (walk_tree in ast/lib.h), never
//   by recursion: documents nest without bound;
// - gaps are reported with report_gap (codegen/lib.h) under its own name;
// - a `raw` block for its target is written only when raw_block_writable
//   (codegen/raw_markup.h) allows it, with RawTarget::Script for JSX and
//   Svelte markup; the document's `level` says whether it is checked;
// - everything is written against the call's OutputBudget (codegen/budget.h):
//   the backend asks it after every node and inside every loop that repeats
//   a value of the page, and stops writing once it is spent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/lib.h"
#include "codegen/budget.h"
#include "syntax/lib.h"

namespace vell {

// How a file's contents are written: as the text itself, or already escaped
// as the contents of a JSON string (without its quotes), the form the Python
// module's result carries every file in. A backend whose file is JSON writes
// the escaped form as cheaply as the plain one, and spares the module a
// second pass over the whole text.
enum class ContentsForm { Plain, JsonEscaped };

struct OutputFile {
  std::string path;      // component_name + the backend's extension, no directory
  std::string contents;
  // (generated line, source line) pairs from 0; only the React backend sets it.
  std::optional<std::vector<std::pair<uint32_t, uint32_t>>> line_map;
  ContentsForm form = ContentsForm::Plain;
};

struct BackendOutput {
  std::vector<OutputFile> files;         // every backend writes exactly one
  DiagnosticList diagnostics;   // the backend's gap warnings, in report order
};

// A backend's output written a run of top-level trees at a time, so that a
// caller can let each run go once it is written: fed every tree in order,
// then finished, it gives what `emit` gives for the whole document.
class TreeWriter {
 public:
  virtual ~TreeWriter() = default;
  virtual void trees(std::span<const Node> run) = 0;
  virtual BackendOutput finish() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // The fixed backend name ("html" for all four HTML variants).
  virtual std::string_view name() const = 0;
  // Never fails; builds everything afresh, the document is only read. Writes
  // against `budget` as codegen/budget.h says, and stops once it is spent.
  virtual BackendOutput emit(const Document& document, OutputBudget& budget) const = 0;
  // `emit`, asked for the contents in `form`. A backend that writes only the
  // plain form writes that, and its file says so; the budget counts the
  // plain form's bytes either way.
  virtual BackendOutput emit_as(const Document& document, OutputBudget& budget, ContentsForm form) const {
    (void)form;
    return emit(document, budget);
  }
  // A writer for `document`, whose declarations are all in place and whose
  // trees will be handed over run by run; it reads the document's
  // declarations, never its `nodes`, and must not outlive it or `budget`.
  // `source_bytes` is the length of the page's source, to size the output
  // by. None from a backend that needs the whole tree at once.
  virtual std::unique_ptr<TreeWriter> writer(const Document& document, size_t source_bytes,
                                             OutputBudget& budget) const {
    (void)document;
    (void)source_bytes;
    (void)budget;
    return nullptr;
  }
};

}  // namespace vell
