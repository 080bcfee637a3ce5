/*
 * Hands out the JavaScript texts and names that generated modules share, indenting one text on
 * first use and keeping it in a static so that the returned view stays valid.
 */
#include "codegen/runtime.h"

#include "vell/assets.h"

namespace vell {

std::string_view js_retrying_text() { return assets::js_retrying_js; }

std::string_view js_retrying_indented() {
  // The same for every file: indented once.
  static const std::string indented = [] {
    const std::string_view text = assets::js_retrying_js;
    std::string out;
    out.reserve(text.size() + 64);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      // The newline stays with its line, and a last line without one ends with the text: "a\nb"
      // becomes "  a\n  b".
      end = end == std::string_view::npos ? text.size() : end + 1;
      out += "  ";
      out.append(text.substr(start, end - start));
      start = end;
    }
    return out;
  }();
  return indented;
}

std::string_view js_cache_text() { return assets::js_cache_js; }

std::span<const std::string_view> js_runtime_names() {
  static constexpr std::string_view names[] = {"retrying", "VELL_CACHE", "VELL_INFLIGHT",
                                               "VELL_STALE_MS", "invalidate", "cached",
                                               "refresh", "read"};
  return names;
}

}  // namespace vell
