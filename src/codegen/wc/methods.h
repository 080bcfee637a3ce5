// The element's #update, which writes its state into the markup, and
// #dispatch, which routes every listened event to a two-way field or to the
// statements of its action host.
#pragma once

#include <cstddef>
#include <string>

#include "ast/lib.h"
#include "codegen/wc/bindings.h"

namespace vell::wc {

// Each ends with one empty line.
std::string write_wc_update(const WcBindings& bindings);
std::string write_wc_dispatch(const WcBindings& bindings);

}  // namespace vell::wc
