// What the module's functions do once their arguments are plain C++ values.
// Nothing here knows about Python, so it runs with the interpreter lock
// released and can be unit-tested on its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "registry/lib.h"

namespace vell::python {

inline constexpr std::string_view version_text = "0.1.0";

// Every backend name the compiler resolves, in the order `backends()` lists them.
inline constexpr std::string_view backend_names[] = {
    "react", "json", "html", "html-cdn", "html-bare", "html-fragment", "svelte", "wc", "a2ui", "mcp-ui",
};

// A bad argument value; the binding layer raises it as ValueError.
struct ValueError {
  std::string message;
};

// "app" is the full builtin vocabulary, "core" its markup-only subset; the
// comparison is exact, so "Core" or " app" are refused.
std::variant<Registry, ValueError> parse_level(std::string_view level);

// The diagnostics of `source` against `registry`, as the JSON array text.
std::string check_json(std::string_view source, const Registry& registry);

// Refuses a name that no backend answers to.
std::optional<ValueError> check_backend(std::string_view backend);

// The compile result object text: diagnostics, then the emitted files.
std::string compile_json(std::string_view source, std::string backend, Registry registry);

// The builtin theme's stylesheet, or the error for a theme that ships none.
std::variant<std::string, ValueError> stylesheet_text();

// The language guide handed to a model.
std::string_view spec_text();

// One description line per listed tag the builtin vocabulary holds; every tag
// in byte order when no list is given.
std::string registry_text(const std::optional<std::vector<std::string>>& tags);

}  // namespace vell::python
