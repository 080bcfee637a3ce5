// The one place where a source becomes generated files: analysis, the
// backend's emit when nothing is an Error, and the size figures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ast/lib.h"
#include "codegen/lib.h"
#include "registry/lib.h"
#include "syntax/lib.h"

namespace vell {

struct CompileOptions {
  std::string backend;  // the name as the caller gave it
  Registry registry;    // the vocabulary of the analysis (level app or core)
};

struct Compiled {
  Document document;
  std::vector<OutputFile> files;         // empty when nothing was emitted
  DiagnosticList diagnostics;   // the analysis', then the backend's
  uint64_t source_bytes = 0;
  uint64_t source_lines = 0;
  uint64_t output_bytes = 0;
  uint64_t source_tokens = 0;
  uint64_t output_tokens = 0;
};

// Never fails: every problem of the source is a diagnostic, and an unknown
// backend name only means that nothing is emitted.
Compiled compile_source(std::string_view source, CompileOptions options);

// The files and diagnostics of compile_source, the same texts in the same
// order, without its document or figures, against a registry the caller
// keeps. A backend that writes a run of trees at a time gets each run as
// soon as the analysis has read it, and the run is then let go, so a long
// page is never held whole. Each file's contents come in `form` where its
// backend can write that form (OutputFile::form says which it got).
// With `lists`, the diagnostics are moved there list by list instead, in
// order, and the result's stay empty: a page of a million findings is not
// joined into one more list of them.
BackendOutput compile_output(std::string_view source, std::string_view backend,
                             const Registry& registry, ContentsForm form = ContentsForm::Plain,
                             std::vector<DiagnosticList>* lists = nullptr);

// Estimated model tokens of a byte count: n / 3.6 rounded up, saturating.
uint64_t token_estimate(uint64_t bytes);

// "\n" characters, plus one when text follows the last of them.
uint64_t count_lines(std::string_view source);

}  // namespace vell
