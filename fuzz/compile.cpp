// Feeds arbitrary bytes through the compile driver to one HTML variant. The
// driver takes its registry over, so each input gets a copy of the one built
// here; the copy is cheap next to the analysis and keeps inputs independent.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "compiler/compile.h"
#include "expect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const vell::Registry registry = vell::Registry::builtin();
  std::string_view source(reinterpret_cast<const char*>(data), size);
  vell::CompileOptions options;
  options.backend = VELL_FUZZ_BACKEND;
  options.registry = registry;
  vell::Compiled compiled = vell::compile_source(source, std::move(options));
  // A backend writes exactly one file, and only for a page without an Error.
  bool error = false;
  for (const vell::Diagnostic& d : compiled.diagnostics) error |= d.severity == vell::Severity::Error;
  VELL_EXPECT(compiled.files.size() == (error ? 0u : 1u));
  for (const vell::Diagnostic& d : compiled.diagnostics) {
    VELL_EXPECT(d.span.start <= d.span.end && d.span.end <= size);
    VELL_EXPECT(d.span.line >= 1 && d.span.column >= 1);  // both count from 1
  }
  return 0;
}
