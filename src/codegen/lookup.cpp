// Adding a backend is one line here: its name and its factory.
#include "codegen/lookup.h"

#include <array>

#include "codegen/html/page.h"
#include "codegen/react/react.h"

namespace vell {
namespace {

// Each instantiation is a plain function with its arguments fixed, so its address fits the
// captureless pointer in BackendEntry::make.
template <bool Fragment, StylesheetMode Mode>
std::unique_ptr<Backend> make_html() {
  return std::make_unique<Html>(Fragment, Mode);
}

constexpr BackendEntry table[] = {
    {"react", [] () -> std::unique_ptr<Backend> { return std::make_unique<React>(); }},
    {"json", nullptr},
    {"html", make_html<false, StylesheetMode::Inline>},
    {"html-cdn", make_html<false, StylesheetMode::Cdn>},
    {"html-bare", make_html<false, StylesheetMode::Omit>},
    {"html-fragment", make_html<true, StylesheetMode::Omit>},
    {"svelte", nullptr},
    {"wc", nullptr},
    {"a2ui", nullptr},
    {"mcp-ui", nullptr},
};

// Built from the table at compile time, so backends() keeps its order and length without a second
// list.
constexpr auto names = [] {
  std::array<std::string_view, std::size(table)> out{};
  for (size_t i = 0; i < out.size(); ++i) out[i] = table[i].name;
  return out;
}();

}  // namespace

std::span<const BackendEntry> backend_table() { return table; }

std::span<const std::string_view> backends() { return names; }

// Compares names one by one, case included. The null test on make comes before the call, since
// calling a null function pointer is undefined.
std::unique_ptr<Backend> lookup_backend(std::string_view name) {
  for (const BackendEntry& entry : table)
    if (entry.name == name) return entry.make ? entry.make() : nullptr;
  return nullptr;
}

}  // namespace vell
