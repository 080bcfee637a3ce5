// Every text of the document that reaches the script block stands in a
// string or template literal guarded against ending the element.
#include "codegen/svelte/resources.h"

#include "codegen/escape.h"
#include "codegen/expr.h"
#include "codegen/lib.h"
#include "syntax/concat.h"
#include "syntax/expr.h"

namespace vell::svelte {
namespace {

void line(std::string& out, std::string_view text) {
  out += text;
  out += '\n';
}

// The pieces are only viewed, so each must outlive the call; a temporary string built inside the
// braces, such as the result of url_code, does, since it lives until the full statement ends.
void line(std::string& out, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) out += piece;
  out += '\n';
}

// A quoted literal, or a template literal when the URL has placeholders: a
// row field after "item." in a mutation, a declared state in a load (so the
// load runs again when the state changes). Other placeholders stay text.
std::string url_code(const SvelteContext& context, std::string_view url, bool row) {
  if (url.find('{') == std::string_view::npos) return js_quote_in_script(url);
  std::string out = "`";
  if (row) {
    out += url_template(url, "item.");
  } else {
    append_url_template(out, url, [&](std::string_view path) -> std::optional<std::string> {
      // Only the part before the first dot is looked up as a state, while the whole path is
      // lowered: for "filter.page" the check is on "filter" and the expression reads filter.page.
      const std::string_view root = path.substr(0, path.find('.'));
      if (!context.state(root)) return std::nullopt;
      return lower_expr(parse_expr(path), context.scope);
    });
  }
  out += '`';
  // Runs last and from offset 0, so the guard covers the whole literal, including the expressions
  // put in for placeholders.
  guard_script_text(out, 0);
  return out;
}

// Writes one async function that keeps the current rows, applies the optimistic change if one is
// asked for, sends the request, and puts the kept rows back on failure.
void mutation_function(std::string& out, const SvelteContext& context, const Resource& resource,
                       const Mutation& mutation, const ResourceNames& names, std::string_view fn) {
  const bool item_bound = mutation.url.find('{') != std::string::npos;
  const std::string_view rows = names.rows;
  out += '\n';
  line(out, {"  async function ", fn, item_bound ? "(item, body = {}) {" : "(body = {}) {"});
  // Keeping the reference is enough for a rollback because the optimistic steps below assign a new
  // array and never change the old one in place.
  line(out, {"    const snapshot = ", rows, ";"});
  line(out, {"    ", names.saving, " = true;"});
  const bool creates = mutation.optimistic && (*mutation.optimistic == "append" ||
                                               *mutation.optimistic == "prepend");
  if (creates) {
    // A row of its own until the server's row takes its place.
    line(out, "    const optimistic = `tmp-${Date.now()}-${Math.random().toString(36).slice(2)}`;");
    if (*mutation.optimistic == "append")
      line(out, {"    ", rows, " = [...", rows, ", { id: optimistic, ...body }];"});
    else
      line(out, {"    ", rows, " = [{ id: optimistic, ...body }, ...", rows, "];"});
  } else if (mutation.optimistic && mutation.method == "DELETE") {
    // Rows are matched by identity, so the caller has to pass the row object from the list, not a
    // copy. Without a bound row the whole list is emptied.
    if (item_bound)
      line(out, {"    ", rows, " = ", rows, ".filter((it) => it !== item);"});
    else
      line(out, {"    ", rows, " = [];"});
  } else if (mutation.optimistic) {
    // Other optimistic values merge the body over the bound row, or over every row when the URL
    // names none.
    if (item_bound)
      line(out, {"    ", rows, " = ", rows, ".map((it) => (it === item ? { ...it, ...body } : it));"});
    else
      line(out, {"    ", rows, " = ", rows, ".map((it) => ({ ...it, ...body }));"});
  }
  line(out, "    try {");
  line(out, {"      const res = await retrying(", url_code(context, mutation.url, item_bound), ", {"});
  line(out, {"        method: ", js_quote_in_script(mutation.method), ","});
  line(out, "        headers: { \"Content-Type\": \"application/json\" },");
  line(out, "        body: JSON.stringify(body),");
  line(out, "      });");
  // Turns an unsuccessful status into an exception, so it takes the same rollback path as a
  // request that throws.
  line(out, "      if (!res.ok) throw new Error(`Request failed: ${res.status}`);");
  // Comes after the status check, so a refused request invalidates nothing, and before the
  // possible reload below, which reads through cached().
  line(out, {"      invalidate(", js_quote_in_script(invalidation_prefix(resource.url)), ");"});
  if (creates) {
    // An empty or non-JSON answer becomes null. The truth test is needed beside typeof, since
    // typeof null is also "object"; without a usable row the list is loaded again.
    line(out, "      const created = await res.json().catch(() => null);");
    line(out, "      if (created && typeof created === \"object\")");
    line(out, {"        ", rows, " = ", rows, ".map((it) => (it.id === optimistic ? created : it));"});
    line(out, "      else");
    line(out, {"        ", names.list, "();"});
  }
  line(out, "    } catch (err) {");
  line(out, {"      ", rows, " = snapshot;"});
  line(out, {"      ", names.error, " = err.message ?? \"Could not save\";"});
  line(out, "    } finally {");
  line(out, {"      ", names.saving, " = false;"});
  line(out, "    }");
  line(out, "  }");
}

}  // namespace

ResourceNames claim_resource_names(SvelteContext& context, const Resource& resource) {
  ResourceNames names;
  names.rows = std::string(context.names.written(resource.name));
  names.loading = context.names.claim(concat({names.rows, "Loading"}));
  names.error = context.names.claim(concat({names.rows, "Error"}));
  names.saving = context.names.claim(concat({names.rows, "Saving"}));
  names.list = context.names.claim(concat({names.rows, "List"}));
  // Pushed in the order of resource.mutations, because resource_section pairs names and mutations
  // by index.
  for (const Mutation& mutation : resource.mutations)
    names.mutations.push_back(context.names.claim(concat({names.rows, capitalize(mutation.name)})));
  // A name reads as the first resource of that name, wherever it is used.
  context.resource_names.try_emplace(std::string(resource.name), names);
  // These are the names claimed for this resource, even when the map kept an earlier entry under
  // the same name.
  return names;
}

// `names` must come from claim_resource_names for this same resource, or the indexing into
// names.mutations can run out of range.
std::string resource_section(SvelteContext& context, const Resource& resource, const ResourceNames& names) {
  std::string out = "  // resource `";
  // The name is document text inside a line comment, where a raw line break would end the comment
  // and turn the rest into code.
  append_line_comment(out, resource.name);
  out += "`\n";
  line(out, {"  let ", names.rows, " = $state([]);"});
  // Starts true so that markup rendered before the effect first runs shows loading, not an empty
  // list.
  line(out, {"  let ", names.loading, " = $state(true);"});
  line(out, {"  let ", names.error, " = $state(null);"});
  line(out, {"  let ", names.saving, " = $state(false);"});
  out += '\n';
  line(out, {"  function ", names.list, "() {"});
  line(out, "    const controller = new AbortController();");
  line(out, {"    ", names.loading, " = true;"});
  line(out, {"    ", names.error, " = null;"});
  line(out, {"    cached(", url_code(context, resource.url, false), ", { signal: controller.signal })"});
  line(out, {"      .then((rows) => (", names.rows, " = rows))"});
  line(out, "      .catch((err) => {");
  // An abort comes from the cleanup function returned below, so it is not reported as an error.
  line(out, "        if (err.name === \"AbortError\") return;");
  line(out, {"        ", names.error, " = err.message ?? \"Unknown error\";"});
  line(out, "      })");
  line(out, {"      .finally(() => (", names.loading, " = false));"});
  line(out, "    return () => controller.abort();");
  line(out, "  }");
  out += '\n';
  // The function itself is passed, not called: Svelte tracks the states its URL reads and runs the
  // returned abort before each rerun and on unmount.
  line(out, {"  $effect(", names.list, ");"});
  for (size_t i = 0; i < resource.mutations.size(); ++i)
    mutation_function(out, context, resource, resource.mutations[i], names, names.mutations[i]);
  return out;
}

}  // namespace vell::svelte
