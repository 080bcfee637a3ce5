// Feeds arbitrary bytes through the compile driver to one HTML variant, and
// through the run-by-run compile that the module calls, which must give the
// same files and diagnostics. Some longer inputs are also compiled repeated
// past the parser's piece size, so that the run-by-run compile meets many
// runs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codegen/budget.h"
#include "compiler/compile.h"
#include "expect.h"
#include "syntax/small_stack_testing.h"

namespace {

bool same(const vell::Diagnostic& a, const vell::Diagnostic& b) {
  return a.code() == b.code() && a.message == b.message && a.help == b.help && a.suggestion == b.suggestion &&
         a.span == b.span && a.severity == b.severity;
}

// Findings per source byte past which a page has multiplied what it says.
constexpr size_t findings_per_byte = 64;

void compile_both(std::string_view source) {
  const vell::Registry& registry = vell::Registry::shared_builtin();
  const vell::Compiled compiled = vell::compile_source(source, vell::CompileOptions{VELL_FUZZ_BACKEND, registry});
  // Output within its budget (and the page's closing lines past the last
  // check), findings within a fixed multiple of the source.
  VELL_EXPECT(compiled.output_bytes <= vell::OutputBudget::for_source(source.size()).limit() + 64);
  VELL_EXPECT(compiled.diagnostics.size() <= findings_per_byte * (source.size() + 64));
  // A backend writes exactly one file, and only for a page without an Error.
  bool error = false;
  for (const vell::Diagnostic& d : compiled.diagnostics) error |= d.severity == vell::Severity::Error;
  VELL_EXPECT(compiled.files.size() == (error ? 0u : 1u));
  for (const vell::Diagnostic& d : compiled.diagnostics) {
    VELL_EXPECT(d.span.start <= d.span.end && d.span.end <= source.size());
    VELL_EXPECT(d.span.line >= 1 && d.span.column >= 1);  // both count from 1
  }

  const vell::BackendOutput output = vell::compile_output(source, VELL_FUZZ_BACKEND, registry);
  VELL_EXPECT(output.files.size() == compiled.files.size());
  for (size_t i = 0; i < output.files.size(); ++i) {
    VELL_EXPECT(output.files[i].path == compiled.files[i].path);
    VELL_EXPECT(output.files[i].contents == compiled.files[i].contents);
  }
  VELL_EXPECT(output.diagnostics.size() == compiled.diagnostics.size());
  for (size_t i = 0; i < output.diagnostics.size(); ++i) {
    VELL_EXPECT(same(output.diagnostics[i], compiled.diagnostics[i]));
  }
}

// Past the parser's 64 KiB pieces.
constexpr size_t repeated_bytes = 80 * 1024;
// Repeating costs some forty times a plain run, so only a longer input is
// repeated, and only one in 32 of those (by its last byte, so that the
// same input always takes the same way): otherwise the fuzzer would spend
// nearly all its time on copies of inputs the plain run already covers.
constexpr size_t repeat_from = 2 * 1024;
bool repeat(const uint8_t* data, size_t size) { return size >= repeat_from && data[size - 1] % 32 == 0; }

// The stack every input must fit in (times the sanitizers' own factor).
constexpr size_t small_stack = 256 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  // On a small stack: a recursion that grows with the input crashes here.
  vell::testing::on_small_stack(small_stack, [&] {
    compile_both(source);
    if (repeat(data, size)) {
      std::string repeated;
      while (repeated.size() < repeated_bytes) {
        repeated += source;
        repeated += '\n';
      }
      compile_both(repeated);
    }
  });
  return 0;
}
