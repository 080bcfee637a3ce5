// Feeds arbitrary bytes to the analysis. The registry is built once: copying
// the vocabulary per input would spend the fuzzer's time outside the code
// under test.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "compiler/analysis.h"
#include "expect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const vell::Registry registry = VELL_FUZZ_CORE ? vell::Registry::core() : vell::Registry::builtin();
  std::string_view source(reinterpret_cast<const char*>(data), size);
  vell::Analysis analysis = vell::analyse(source, registry);
  // Every span must lie inside the source: the fix loop slices the text by it.
  for (const vell::Diagnostic& d : analysis.diagnostics) {
    VELL_EXPECT(d.span.start <= d.span.end && d.span.end <= size);
    VELL_EXPECT(d.span.line >= 1 && d.span.column >= 1);  // both count from 1
  }
  return 0;
}
