#include "codegen/react/runtime.h"

#include "vell/assets.h"

namespace vell::react {
namespace {

// A runtime file may start with declarations that only let it type-check on
// its own; what is written into components follows the marker line.
std::string_view emitted_part(std::string_view file) {
  constexpr std::string_view marker = "// @vell-emit-below\n";
  const size_t at = file.find(marker);
  return at == std::string_view::npos ? file : file.substr(at + marker.size());
}

}  // namespace

std::string_view retrying_text() {
  static const std::string_view text = emitted_part(assets::react_retrying_ts);
  return text;
}

std::string_view cache_text() {
  static const std::string_view text = emitted_part(assets::react_cache_ts);
  return text;
}

std::string_view boundary_text() {
  static const std::string_view text = emitted_part(assets::react_boundary_tsx);
  return text;
}

}  // namespace vell::react
