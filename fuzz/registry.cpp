// Feeds arbitrary bytes to the module's registry, read as one tag per line.
// The description names the known tags, each once per time it was asked
// for, in the order asked, with its kind and its one-line help, and nothing
// for any other text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks.h"
#include "expect.h"
#include "python/operations.h"
#include "registry/lib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> tags;
  for (size_t at = 0; at <= input.size();) {
    const size_t end = std::min(input.find('\n', at), input.size());
    tags.emplace_back(input.substr(at, end - at));
    at = end + 1;
  }
  const std::string text = vell::python::registry_text(tags);
  VELL_EXPECT(vell::fuzz::valid_utf8(text));
  const vell::Registry& registry = vell::Registry::shared_builtin();
  size_t at = 0;
  for (const std::string& tag : tags) {
    if (registry.get(tag) == nullptr) continue;
    // "name (kind) — help", one line.
    VELL_EXPECT(text.compare(at, tag.size() + 2, tag + " (") == 0);
    const size_t end = text.find('\n', at);
    VELL_EXPECT(end != std::string::npos);
    const std::string_view line = std::string_view(text).substr(at, end - at);
    VELL_EXPECT(line.find(") \u2014 ") != std::string_view::npos);
    at = end + 1;
  }
  VELL_EXPECT(at == text.size());
  return 0;
}
