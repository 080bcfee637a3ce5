// Feeds arbitrary bytes to the module's check, at level app or (for an input
// whose first byte is odd) core. Its result is the analysis' findings, found
// the way check finds them (each run of trees let go once read) and written
// by the module's direct writer: they must be exactly what the whole
// analysis finds, written as JSON values, every span inside the source, and
// from well-formed text a JSON array of nine-key objects. Some longer inputs are also checked repeated
// past the parser's piece size, where the runs are many.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "checks.h"
#include "compiler/analysis.h"
#include "expect.h"
#include "python/json.h"
#include "python/operations.h"
#include "syntax/small_stack_testing.h"

namespace {

// The stack every check must fit in (times the sanitizers' own factor).
constexpr size_t small_stack = 256 * 1024;

void check_once(std::string_view source, const vell::Registry& registry) {
  std::string found;
  std::string whole;
  vell::testing::on_small_stack(small_stack, [&] {
    found = vell::python::check_json(source, registry).view();
    whole = vell::json::to_string(vell::json::diagnostics_value(vell::analyse(source, registry).diagnostics));
  });
  VELL_EXPECT(found == whole);
  if (!vell::fuzz::valid_utf8(source)) return;
  const nlohmann::json parsed = nlohmann::json::parse(found, nullptr, false);
  VELL_EXPECT(!parsed.is_discarded() && parsed.is_array());
  VELL_EXPECT(parsed.size() <= 64 * (source.size() + 64));
  for (const nlohmann::json& d : parsed) {
    VELL_EXPECT(d.is_object() && d.size() == 9);
    const uint64_t start = d.at("start").get<uint64_t>();
    const uint64_t end = d.at("end").get<uint64_t>();
    VELL_EXPECT(start <= end && end <= source.size());
    VELL_EXPECT(d.at("line").get<uint64_t>() >= 1 && d.at("column").get<uint64_t>() >= 1);
  }
}

// As the compile targets: past the parser's 64 KiB pieces, for one longer
// input in 32.
constexpr size_t repeated_bytes = 80 * 1024;
bool repeat(const uint8_t* data, size_t size) { return size >= 2 * 1024 && data[size - 1] % 32 == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const bool core = size > 0 && data[0] % 2 == 1;
  const vell::Registry& registry = core ? vell::Registry::shared_core() : vell::Registry::shared_builtin();
  check_once(source, registry);
  if (repeat(data, size)) {
    std::string repeated;
    while (repeated.size() < repeated_bytes) {
      repeated += source;
      repeated += '\n';
    }
    check_once(repeated, registry);
  }
  return 0;
}
