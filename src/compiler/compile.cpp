#include "compiler/compile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "codegen/lookup.h"
#include "compiler/analysis.h"

namespace vell {

uint64_t token_estimate(uint64_t bytes) {
  const double quotient = std::ceil(static_cast<double>(bytes) / 3.6);
  // 2^64 is the first double past the largest count.
  constexpr double limit = 18446744073709551616.0;
  if (quotient >= limit) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(quotient);
}

uint64_t count_lines(std::string_view source) {
  const uint64_t breaks = static_cast<uint64_t>(std::count(source.begin(), source.end(), '\n'));
  return breaks + (!source.empty() && source.back() != '\n' ? 1 : 0);
}

namespace {

bool has_error(const DiagnosticList& diagnostics) {
  return std::any_of(diagnostics.begin(), diagnostics.end(),
                     [](const Diagnostic& d) { return d.severity == Severity::Error; });
}

void append(DiagnosticList& to, DiagnosticList& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// The page's first line, where a finding about the whole output stands.
Span first_line(std::string_view source) {
  size_t end = std::min(source.find('\n'), source.size());
  if (end > 0 && source[end - 1] == '\r') --end;
  return Span{0, end, 1, 1};
}

// What the backend wrote goes into `files` and its warnings after the
// analysis' findings; a spent budget gives, in their place, only the Error.
void take_output(std::string_view source, const Backend& backend, const OutputBudget& budget,
                 BackendOutput output, std::vector<OutputFile>& files,
                 DiagnosticList& diagnostics) {
  if (budget.exceeded()) {
    diagnostics.push_back(output_too_large(backend.name(), budget.limit(), first_line(source)));
    return;
  }
  files = std::move(output.files);
  append(diagnostics, output.diagnostics);
}

}  // namespace

BackendOutput compile_output(std::string_view source, std::string_view backend_name,
                             const Registry& registry, ContentsForm form,
                             std::vector<DiagnosticList>* lists) {
  const std::unique_ptr<Backend> backend = lookup_backend(backend_name);
  BackendOutput result;
  if (!backend) {
    if (lists) {
      for (DiagnosticList& found : diagnose_lists(source, registry)) lists->push_back(std::move(found));
    } else {
      result.diagnostics = diagnose(source, registry);
    }
    return result;
  }
  Analysis analysis;
  std::vector<DiagnosticList> stages;
  // Runs written as they come are let go; their lists' room is reused.
  analysis.document.tree_lists = std::make_shared<ListArena>();
  OutputBudget budget = OutputBudget::for_source(source.size());
  // Made after the analysis and the budget, so gone before what it reads.
  std::unique_ptr<TreeWriter> writer;
  bool whole = false;     // the backend wants the document at once
  bool stopped = false;   // an Error was found: nothing will be emitted
  analyse_each(
      source, registry,
      [&](const Document& document, const std::vector<Node>& run, bool error_found) {
        if (stopped || error_found) {
          stopped = true;
          writer.reset();
          return false;
        }
        if (whole) return true;
        if (!writer && !budget.exceeded()) writer = backend->writer(document, source.size(), budget);
        if (!writer && !budget.exceeded()) {
          whole = true;
          return true;
        }
        if (budget.exceeded()) {
          writer.reset();  // its output is lost anyway: let it go now
        } else {
          writer->trees(run);
        }
        return false;
      },
      analysis, lists ? &stages : nullptr);
  result.diagnostics = std::move(analysis.diagnostics);
  bool error = stopped || has_error(result.diagnostics);
  if (lists) {
    lists->push_back(std::move(result.diagnostics));
    result.diagnostics.clear();
    for (DiagnosticList& found : stages) {
      error = error || has_error(found);
      lists->push_back(std::move(found));
    }
  }
  // An Error may still come from the passes' last findings.
  if (error) return result;
  BackendOutput output;
  if (!budget.exceeded()) {
    // A page without trees has not asked for a writer yet.
    if (!whole && !writer) writer = backend->writer(analysis.document, source.size(), budget);
    output = writer ? writer->finish() : backend->emit_as(analysis.document, budget, form);
  }
  take_output(source, *backend, budget, std::move(output), result.files, result.diagnostics);
  if (lists) {
    lists->push_back(std::move(result.diagnostics));
    result.diagnostics.clear();
  }
  return result;
}

Compiled compile_source(std::string_view source, CompileOptions options) {
  Analysis analysis = analyse(source, options.registry);
  Compiled compiled;
  compiled.diagnostics = std::move(analysis.diagnostics);
  if (std::unique_ptr<Backend> backend = lookup_backend(options.backend)) {
    if (!has_error(compiled.diagnostics)) {
      OutputBudget budget = OutputBudget::for_source(source.size());
      BackendOutput output = backend->emit(analysis.document, budget);
      take_output(source, *backend, budget, std::move(output), compiled.files, compiled.diagnostics);
    }
  }
  compiled.document = std::move(analysis.document);
  compiled.source_bytes = source.size();
  compiled.source_lines = count_lines(source);
  for (const OutputFile& file : compiled.files) compiled.output_bytes += file.contents.size();
  compiled.source_tokens = token_estimate(compiled.source_bytes);
  compiled.output_tokens = token_estimate(compiled.output_bytes);
  return compiled;
}

}  // namespace vell
