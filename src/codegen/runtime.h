// The fixed JavaScript texts a generated module carries when it talks to a
// data resource: fetch with backoff and the response cache. The web-component
// module and the Svelte component write the same texts; they live as real
// files in codegen/runtime so that each can be run on its own.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vell {

// `retrying`, at column 0.
std::string_view js_retrying_text();
// `retrying` with two blanks before every line, for a script block.
std::string_view js_retrying_indented();
// The cache maps, `invalidate`, `cached`, `refresh` and `read`, at column 0,
// ending with an empty line.
std::string_view js_cache_text();

// The names these texts declare at module level, which no document name may take.
std::span<const std::string_view> js_runtime_names();

}  // namespace vell
