// The fixed TypeScript texts a component file carries when it needs them:
// fetch with backoff, the response cache, the error boundary. They live as
// real files beside this one, so each can be type-checked on its own.
#pragma once

#include <string_view>

namespace vell::react {

std::string_view retrying_text();  // `retrying`
std::string_view cache_text();     // the cache maps, `invalidate`, `cached`, `refresh`, `read`
std::string_view boundary_text();  // `VellBoundary`

// The names these texts declare at module level, which no document name may take.
inline constexpr std::string_view runtime_names[] = {
    "retrying", "VELL_CACHE", "VELL_INFLIGHT", "VELL_STALE_MS", "invalidate", "cached",
    "refresh",  "read",       "joined",        "VellBoundary"};

}  // namespace vell::react
