#include "compiler/compile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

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

Compiled compile_source(std::string_view source, CompileOptions options) {
  Analysis analysis = analyse(source, options.registry);
  Compiled compiled;
  compiled.diagnostics = std::move(analysis.diagnostics);
  if (std::unique_ptr<Backend> backend = lookup_backend(options.backend)) {
    const bool has_error =
        std::any_of(compiled.diagnostics.begin(), compiled.diagnostics.end(),
                    [](const Diagnostic& d) { return d.severity == Severity::Error; });
    if (!has_error) {
      BackendOutput output = backend->emit(analysis.document);
      compiled.files = std::move(output.files);
      compiled.diagnostics.insert(compiled.diagnostics.end(),
                                  std::make_move_iterator(output.diagnostics.begin()),
                                  std::make_move_iterator(output.diagnostics.end()));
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
