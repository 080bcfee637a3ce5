// Feeds arbitrary bytes to the module's fix, with a round limit of 0 to 5
// taken from the input's length. No round runs past the limit, and every
// round but the last applies an edit (the last may find edits it cannot
// apply, and then ends the loop); fixing in two calls gives what one call
// with both limits added gives, since a round starts only from the text
// before it; the result is the module's JSON object, from well-formed text
// well-formed.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "checks.h"
#include "compiler/fix.h"
#include "expect.h"
#include "python/operations.h"
#include "syntax/small_stack_testing.h"

namespace {

constexpr size_t small_stack = 256 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const uint64_t limit = size % 6;
  const uint64_t first = limit / 2;
  vell::FixResult whole, part, rest;
  std::string module;
  vell::testing::on_small_stack(small_stack, [&] {
    whole = vell::fix_source(source, limit);
    part = vell::fix_source(source, first);
    rest = vell::fix_source(part.text, limit - first);
    module = vell::python::fix_json(source, limit);
  });
  VELL_EXPECT(whole.rounds <= limit && whole.codes.size() + 1 >= whole.rounds);
  VELL_EXPECT(whole.rounds != 0 || (whole.text == source && whole.codes.empty()));
  for (const std::string& code : whole.codes) VELL_EXPECT(code.size() == 8 && code.starts_with("VELL"));

  // Two calls, one after the other, as one.
  VELL_EXPECT(rest.text == whole.text);
  std::vector<std::string> codes = part.codes;
  codes.insert(codes.end(), rest.codes.begin(), rest.codes.end());
  VELL_EXPECT(codes == whole.codes);
  // A first call that ended on edits it could not apply counts that round,
  // and the second meets the same edits again.
  VELL_EXPECT(part.rounds + rest.rounds >= whole.rounds && part.rounds + rest.rounds <= whole.rounds + 1);

  if (!vell::fuzz::valid_utf8(source)) return 0;
  VELL_EXPECT(vell::fuzz::valid_utf8(whole.text));
  const nlohmann::json parsed = nlohmann::json::parse(module, nullptr, false);
  VELL_EXPECT(!parsed.is_discarded() && parsed.is_object() && parsed.size() == 3);
  VELL_EXPECT(parsed.at("text") == whole.text && parsed.at("rounds") == whole.rounds &&
              parsed.at("codes").size() == whole.codes.size());
  return 0;
}
