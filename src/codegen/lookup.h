// The one table of backends: every name `compile` accepts, in the order
// `backends()` lists them, with the factory of each built backend.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "codegen/backend.h"

namespace vell {

struct BackendEntry {
  std::string_view name;
  // A fresh instance; null while the backend is not built yet, so the name
  // is listed but does not answer.
  std::unique_ptr<Backend> (*make)();
};

// Every backend name, built or not, in listing order.
std::span<const BackendEntry> backend_table();

// The names of backend_table, in order.
std::span<const std::string_view> backends();

// The backend of `name` (exact bytes) as a fresh instance; none for a name
// that is not in the table or whose backend is not built.
std::unique_ptr<Backend> lookup_backend(std::string_view name);

}  // namespace vell
