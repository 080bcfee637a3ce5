// A resource's rows live in component state, loaded through the response
// cache; each mutation updates the rows at once, sends the request, drops
// the cached lists it made stale, and puts the rows back when it fails.
#pragma once

#include <string>

#include "ast/lib.h"
#include "codegen/svelte/context.h"

namespace vell::svelte {

// Claims the names of the resource's rows, flags, loader and mutation
// functions, after every name the document declares was claimed, and
// returns them; the context keeps those of the first resource of a name.
ResourceNames claim_resource_names(SvelteContext& context, const Resource& resource);

// The resource's declarations, loader and mutation functions, from the
// line "  // resource `…`" on, each line ending in "\n", under the names
// claimed for this resource: a later resource of the same name may have
// other mutations than the first.
std::string resource_section(SvelteContext& context, const Resource& resource, const ResourceNames& names);

}  // namespace vell::svelte
