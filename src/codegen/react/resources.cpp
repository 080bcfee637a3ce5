// A resource's rows live in React state and are loaded through the response
// cache; a mutation updates the rows before the request (so the page answers
// at once), sends it, drops the cached lists it made stale, and puts the rows
// back as they were when the server refuses.
#include "syntax/concat.h"
#include "codegen/react/resources.h"

#include "codegen/escape.h"
#include "codegen/expr.h"
#include "codegen/names.h"
#include "codegen/lib.h"

namespace vell::react {
namespace {

// The part of the first action before its first "."; none without an action
// or when that part is an assignment or arithmetic.
std::optional<std::string_view> action_root(const Node& node) {
  if (node.actions.empty()) return std::nullopt;
  const std::string_view action = node.actions.front();
  // `rows.add` gives `rows`. `size=m` has no dot, so the whole text is the root and its `=` rules
  // it out.
  const std::string_view root = action.substr(0, action.find('.'));
  if (root.find_first_of("=+-") != std::string_view::npos) return std::nullopt;
  return root;
}

bool has_attr(const Node& node, std::string_view name) {
  for (const Attr& attr : node.attrs)
    if (attr.name == name) return true;
  return false;
}

void line(std::string& out, std::string_view text) {
  out += text;
  out += '\n';
}

// Joins pieces into one line ending in "\n".
void line(std::string& out, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) out += piece;
  out += '\n';
}

// A quoted literal, or a template literal when the URL has placeholders: a
// row field after "item." in a mutation, a declared name in a load.
std::string url_code(std::string_view url, std::string_view prefix, const Symbols& symbols) {
  if (url.find('{') == std::string_view::npos) return js_quote(url);
  std::string out = "`";
  // A mutation passes `item.` and every placeholder is read from the row; a load passes an empty
  // prefix and each placeholder is looked up among the page's names.
  if (!prefix.empty()) {
    out += url_template(url, prefix);
  } else {
    append_url_template(out, url, [&](std::string_view path) -> std::optional<std::string> {
      // Only the root is translated and the rest of the path is kept: if `user` is declared as
      // `user2`, then `{user.id}` becomes `user2.id`.
      const std::string_view root = path.substr(0, path.find('.'));
      std::optional<std::string> code = symbols.declared(root);
      if (code) *code += path.substr(root.size());
      return code;
    });
  }
  out += '`';
  return out;
}

// The body of a mutation: any fields of the row, and the mutation's own
// fields the row type does not have (`refund … {reason}`), so that the body
// the page sends type-checks.
std::string mutation_body_type(const Resource& resource, const Mutation& mutation, std::string_view element,
                               RowTypes& types) {
  // With `Row {id, name}` and a body of `name, reason` the result is `Partial<Row & { reason:
  // unknown }>`. An undeclared row type adds nothing here, because `Record<string, unknown>`
  // already accepts any field.
  const TypeDecl* type = types.last(element_type(resource.ty));
  std::string extra;
  std::unordered_set<std::string_view> added;
  if (type && !mutation.body.empty()) {
    const std::unordered_set<std::string_view>& declared = types.fields(*type);
    for (const std::string& field : mutation.body) {
      // Repeated body fields are dropped as well, since a type literal may not declare the same
      // property twice.
      if (declared.contains(field) || !added.insert(field).second) continue;
      extra += extra.empty() ? " " : "; ";
      append_property_key(extra, field);
      extra += ": unknown";
    }
  }
  if (extra.empty()) return concat({"Partial<", element, ">"});
  return concat({"Partial<", element, " & {", extra, " }>"});
}

// Emits one `useCallback` whose shape depends on two things: whether the URL has a placeholder,
// which makes the callback take the row as first argument, and which optimistic change is asked
// for. The order in the emitted code matters: the snapshot is taken before the rows change, and
// the `catch` puts it back.
void mutation_callback(std::string& out, const Resource& resource,
                       const Mutation& mutation, std::string_view callback, std::string_view element,
                       const ResourceSymbols& names, const Symbols& symbols, bool busy, RowTypes& types) {
  const bool item_bound = mutation.url.find('{') != std::string::npos;
  const std::string body_type = mutation_body_type(resource, mutation, element, types);
  out += '\n';
  line(out, {"  const ", callback, " = useCallback("});
  if (item_bound)
    line(out, {"    async (item: ", element, ", body: ", body_type, " = {}) => {"});
  else
    line(out, {"    async (body: ", body_type, ") => {"});
  // Read from the rows the callback closed over, which is why they are its dependency below. With
  // an empty list there, a failed request would restore the rows of the first render.
  line(out, {"      const snapshot = ", names.rows, ";"});
  if (busy) line(out, {"      ", names.set_saving, "(true);"});
  const std::string_view set = names.set_rows;
  // Tested before the method, so `prepend` or `append` adds a row whatever the method is. Any
  // other optimistic value removes rows for DELETE and patches them otherwise.
  const bool creates = mutation.optimistic && (*mutation.optimistic == "prepend" ||
                                               *mutation.optimistic == "append");
  if (creates) {
    // The temporary id serves as the row's key until the server answers. The object itself is kept
    // in `optimistic`, so the row can be found again by identity.
    line(out, {"      const optimistic = { id: `tmp-${Date.now()}`, ...body } as ", element, ";"});
    if (*mutation.optimistic == "prepend")
      line(out, {"      ", set, "((prev) => [optimistic, ...prev]);"});
    else
      line(out, {"      ", set, "((prev) => [...prev, optimistic]);"});
  } else if (mutation.optimistic && mutation.method == "DELETE") {
    // Rows are compared by reference, so the caller must pass the object held in the list, not a
    // copy. Without a placeholder the request names no single row, and the whole list is cleared.
    if (item_bound)
      line(out, {"      ", set, "((prev) => prev.filter((it) => it !== item));"});
    else
      line(out, {"      ", set, "([]);"});
  } else if (mutation.optimistic) {
    // The same split as for DELETE: one row is patched when the URL names it, otherwise every row.
    if (item_bound)
      line(out, {"      ", set, "((prev) => prev.map((it) => (it === item ? { ...it, ...body } : it)));"});
    else
      line(out, {"      ", set, "((prev) => prev.map((it) => ({ ...it, ...body })));"});
  }
  line(out, "      try {");
  line(out, {"        const res = await retrying(", url_code(mutation.url, "item.", symbols), ", {"});
  line(out, {"          method: ", js_quote(mutation.method), ","});
  line(out, "          headers: { \"Content-Type\": \"application/json\" },");
  line(out, "          body: JSON.stringify(body),");
  line(out, "        });");
  // An HTTP refusal arrives as an ordinary response, so it has to be thrown to reach the `catch`
  // that restores the rows.
  line(out, "        if (!res.ok) throw new Error(`Request failed: ${res.status}`);");
  // Done before the response body is read, so the cached lists are dropped even if parsing the
  // created row then fails.
  line(out, {"        invalidate(", js_quote(invalidation_prefix(resource.url)), ");"});
  if (creates) {
    line(out, {"        const created = (await res.json()) as ", element, ";"});
    // Replaces the temporary row with the server's, which brings the real id. If a reload has
    // replaced the list in the meantime, nothing matches and the list stays as it is.
    line(out, {"        ", set, "((prev) => prev.map((it) => (it === optimistic ? created : it)));"});
  }
  line(out, "      } catch (err: unknown) {");
  line(out, {"        ", set, "(snapshot);"});
  line(out, {"        ", names.set_error, "(err instanceof Error ? err.message : \"Could not save\");"});
  if (busy) {
    // In `finally`, so the saving flag is cleared after a failure too.
    line(out, "      } finally {");
    line(out, {"        ", names.set_saving, "(false);"});
  }
  line(out, "      }");
  line(out, "    },");
  line(out, {"    [", names.rows, "],"});
  line(out, "  );");
}

}  // namespace

std::string row_type(const Document& document, const Resource& resource, const Symbols& symbols) {
  (void)document;
  const std::string_view element = element_type(resource.ty);
  if (const std::string* declared = symbols.type(element)) return *declared;
  // Mutations spread the row (`{ ...it, ...body }`), which TypeScript rejects for `unknown`, so a
  // resource that has them needs an object type.
  return resource.mutations.empty() ? "unknown" : "Record<string, unknown>";
}

// Roots come in order of first appearance, each once: `/api/{user.id}/{user.name}?q={q}` gives
// `user`, `q`. They are views into `url`, which must outlive them. A `{` without a closing brace
// ends the scan.
std::vector<std::string_view> url_roots(std::string_view url) {
  std::vector<std::string_view> roots;
  size_t pos = 0;
  while (true) {
    const size_t open = url.find('{', pos);
    if (open == std::string_view::npos) break;
    const size_t close = url.find('}', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view inner = url.substr(open + 1, close - open - 1);
    const std::string_view root = inner.substr(0, inner.find('.'));
    // Starting as seen skips an empty root, as in `{}` or `{.id}`.
    bool seen = root.empty();
    for (std::string_view r : roots) seen = seen || r == root;
    if (!seen) roots.push_back(root);
    pos = close + 1;
  }
  return roots;
}

// Walks the tree with its own stack, handing each node the action root of its nearest ancestor
// that has one. A `busy` button without an action, inside a form that runs `rows.add`, therefore
// marks `rows`.
std::set<std::string, std::less<>> busy_targets(std::span<const Node> nodes) {
  std::set<std::string, std::less<>> found;
  struct Item {
    const Node* node;
    std::optional<std::string_view> inherited;
  };
  std::vector<Item> stack;
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) stack.push_back({&*it, std::nullopt});
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    std::optional<std::string_view> root = action_root(*item.node);
    // A node's own root takes precedence and is also what its children inherit.
    if (!root) root = item.inherited;
    if (root && has_attr(*item.node, "busy")) found.emplace(*root);
    const auto& children = item.node->children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({&*it, root});
  }
  return found;
}

RowTypes::RowTypes(const Document& document) {
  // A later declaration of the same name overwrites the earlier one. The pointers lead into
  // `document`, which must outlive this object.
  for (const TypeDecl& type : document.types) last_[type.name] = &type;
}

const TypeDecl* RowTypes::last(std::string_view name) const {
  const auto found = last_.find(name);
  return found == last_.end() ? nullptr : found->second;
}

const std::unordered_set<std::string_view>& RowTypes::fields(const TypeDecl& type) {
  // The set is built on the first request for a declaration and reused after that, so several
  // mutations on one type do not rebuild it.
  auto [at, made] = fields_.try_emplace(&type);
  if (made) {
    for (const FieldDecl& field : type.fields) at->second.insert(field.name);
  }
  return at->second;
}

// Emits the state hooks, then the load callback with its effect, then one callback per mutation.
// `busy` adds the saving state and has to reach the mutations as well, because they call its
// setter.
std::string resource_section(const Document& document, const Resource& resource,
                             const Symbols& symbols, bool busy, RowTypes& types) {
  const ResourceSymbols& names = *symbols.resource(resource.name);
  const std::string element = row_type(document, resource, symbols);
  std::string out;
  out += "  // resource `";
  append_line_comment(out, resource.name);
  out += "`\n";
  line(out, {"  const [", names.rows, ", ", names.set_rows, "] = useState<", element, "[]>([]);"});
  // Starts as true so that the first render, before the effect has run, shows the loading skeleton
  // and not the empty state.
  line(out, {"  const [", names.loading, ", ", names.set_loading, "] = useState(true);"});
  line(out, {"  const [", names.error, ", ", names.set_error, "] = useState<string | null>(null);"});
  if (busy) line(out, {"  const [", names.saving, ", ", names.set_saving, "] = useState(false);"});
  out += '\n';
  // The callback returns its own cleanup, so it can be handed to `useEffect` directly: React calls
  // the cleanup on unmount and before the next load.
  line(out, {"  const ", names.list, " = useCallback(() => {"});
  line(out, "    const controller = new AbortController();");
  // Aborting cancels the request, while `alive` stops handlers that still run afterwards from
  // writing old rows over those of a newer load.
  line(out, "    let alive = true;");
  line(out, {"    ", names.set_loading, "(true);"});
  line(out, {"    ", names.set_error, "(null);"});
  line(out, {"    cached<", element, "[]>(", url_code(resource.url, "", symbols),
             ", { signal: controller.signal })"});
  line(out, "      .then((rows) => {");
  line(out, {"        if (alive) ", names.set_rows, "(rows);"});
  line(out, "      })");
  line(out, "      .catch((err: unknown) => {");
  // A cancelled load is no error to show the user.
  line(out, "        if (!alive || (err instanceof Error && err.name === \"AbortError\")) return;");
  line(out, {"        ", names.set_error, "(err instanceof Error ? err.message : \"Unknown error\");"});
  line(out, "      })");
  line(out, "      .finally(() => {");
  // A load that was replaced must not clear the flag its successor has just set.
  line(out, {"        if (alive) ", names.set_loading, "(false);"});
  line(out, "      });");
  line(out, "    return () => {");
  line(out, "      alive = false;");
  line(out, "      controller.abort();");
  line(out, "    };");
  // Names used in the URL become dependencies: `/api/rows?size={size}` gives `[size]`, so a new
  // size makes a new callback and the effect loads again. Without such names the list is `[]` and
  // the load runs on mount.
  std::string deps;
  for (std::string_view root : url_roots(resource.url)) {
    // Only a declared name is code; any other placeholder is literal URL text.
    const std::optional<std::string> written = symbols.declared(root);
    if (!written) continue;
    if (!deps.empty()) deps += ", ";
    deps += *written;
  }
  line(out, {"  }, [", deps, "]);"});
  out += '\n';
  line(out, {"  useEffect(", names.list, ", [", names.list, "]);"});
  // Runs parallel to `resource.mutations`: the name at index i belongs to the mutation at index i.
  const std::vector<std::string>& callbacks = symbols.mutations(resource);
  for (size_t i = 0; i < resource.mutations.size(); ++i)
    mutation_callback(out, resource, resource.mutations[i], callbacks[i], element, names, symbols, busy, types);
  return out;
}

}  // namespace vell::react
