// Feeds arbitrary bytes to the analysis. The registry is built once: copying
// the vocabulary per input would spend the fuzzer's time outside the code
// under test.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "compiler/analysis.h"
#include "compiler/expand.h"
#include "ast/walk.h"
#include "expect.h"
#include "syntax/small_stack_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const vell::Registry registry = VELL_FUZZ_CORE ? vell::Registry::core() : vell::Registry::builtin();
  std::string_view source(reinterpret_cast<const char*>(data), size);
  // On a small stack: a recursion that grows with the input crashes here.
  vell::testing::on_small_stack(256 * 1024, [&] {
    vell::Analysis analysis = vell::analyse(source, registry);
    // Every span must lie inside the source: the fix loop slices the text by it.
    for (const vell::Diagnostic& d : analysis.diagnostics) {
      VELL_EXPECT(d.span.start <= d.span.end && d.span.end <= size);
      VELL_EXPECT(d.span.line >= 1 && d.span.column >= 1);  // both count from 1
    }
    // Findings and the expanded page stay within fixed multiples of the source.
    VELL_EXPECT(analysis.diagnostics.size() <= 64 * (size + 64));
    uint64_t nodes = 0;
    vell::walk_preorder(analysis.document.nodes, [&](const vell::Node&) { ++nodes; });
    VELL_EXPECT(nodes <= vell::expansion_budget(size) + size);
  });
  return 0;
}
