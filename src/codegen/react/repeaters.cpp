// `list` and `table`: the rows of a resource or of a typed state, each row
// rendering the node's children with the row as `item`, with the error,
// loading and empty states around them.
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

#include "syntax/concat.h"
#include "codegen/lib.h"
#include "codegen/react/context.h"
#include "codegen/react/markup.h"
#include "codegen/escape.h"
#include "codegen/names.h"
#include "codegen/tables.h"
#include "codegen/theme.h"

namespace vell::react {
namespace {

void not_lowered(ReactContext& context, const Node& node, std::string_view what) {
  gap(context, node, concat({"does not yet lower ", what}));
}

// The result points into `node.args`; null means the repeater names no source.
const Arg* first_literal(const Node& node) {
  for (const Arg& arg : node.args)
    if (arg.kind == Arg::Kind::Literal) return &arg;
  return nullptr;
}

// A name the page does not declare is written into the code unchanged.
std::string root_code(const Symbols& symbols, std::string_view name) {
  return symbols.declared(name).value_or(std::string(name));
}

}  // namespace

// Writes the loading and error parts at once and queues the rest with `context.later`, which runs
// the last pushed callback first. The queued callbacks run after this function has returned, so
// locals are captured by value, while `node` and `context` are held by reference and must outlive
// the queue. The early returns leave a gap and write no markup.
void render_repeater(ReactContext& context, const Node& node, size_t level) {
  const Arg* literal = first_literal(node);
  if (!literal) {
    not_lowered(context, node, "a repeater with no source");
    return;
  }
  const std::string_view src = literal->text;
  const std::optional<RepeaterSource> source = repeater_source(context.decls, node);
  if (!source) {
    not_lowered(context, node,
                concat({"`", node.tag, "` over `", src,
                        "`, which is neither a resource nor given an `of=` row type"}));
    return;
  }
  const Document& document = context.document;
  // Null for a typed state. It decides below whether error and loading markup exist, since only a
  // resource has those symbols.
  const Resource* resource = source->from_resource ? context.decls.resource(src) : nullptr;
  const TypeFieldNames& fields = context.decls.row_fields(source->row_type);
  const std::vector<std::string>& row_fields = fields.names;
  // Rows without an id fall back to the index `i`, which the emitted `.map((item, i) => …)` brings
  // into scope.
  const std::string key = fields.keyed ? "item.id" : "i";
  const std::string source_code = root_code(context.symbols, src);
  // Each repeater its own derived list, even over the same source.
  const std::string visible = context.symbols.claim(concat({"visible", capitalize(source_code)}));
  // A source that is no resource holds whatever the page put under its name
  // (a state's text, a `js` value): only an array is iterated, as rows of
  // the declared type.
  const std::string* row_type = resource ? nullptr : context.symbols.type(source->row_type);
  const std::string rows =
      row_type ? concat({"(Array.isArray(", source_code, ") ? (", source_code, " as ", *row_type,
                         "[]) : [])"})
               : source_code;

  // The visible rows, filtered through the where= state when it can be.
  const Value* where = find_attr(node, "where");
  std::optional<std::string> declaration;
  if (where && where->kind == Value::Kind::Binding) {
    // Carries the page's names but no row fields: the lowered text also goes into the `useMemo`
    // dependency list, where no `item` exists.
    ExprScope plain;
    plain.names = context.scope.names;
    const std::string w = lower_expr(where->expr, plain);
    const Expr& expr = where->expr;
    // Only a bare name such as `where={filter}` can be matched to a state. With a path like
    // `{f.x}` there is no state, so the pipeline gets an empty domain and no text fields.
    const State* state = expr.kind == Expr::Kind::Path && expr.segments.empty()
                             ? find_state(document, expr.text)
                             : nullptr;
    const std::optional<std::string> done = done_field_of(context.done_fields.get(), src);
    const std::vector<std::string> texts =
        state ? text_fields(document, context.decls, src, state->name) : std::vector<std::string>{};
    const std::optional<std::string> pipeline =
        filter_pipeline(rows, w, state ? std::span<const Text>(state->domain) : std::span<const Text>(), row_fields,
                        texts, done, {}, &fields);
    // The dependency list names both inputs of the filter, the source and the `where=` value;
    // leaving one out would keep showing an outdated list.
    if (pipeline) {
      context.uses_memo = true;
      declaration = concat({"  const ", visible, " = useMemo(\n    () =>\n      ", *pipeline,
                            ",\n    [", source_code, ", ", w, "],\n  );\n"});
    } else {
      not_lowered(context, node,
                  concat({"`where={", w, "}` — the row type has no `", w,
                          "` field and the domain is not the open/done idiom, so the list is not "
                          "filtered"}));
    }
  }
  // Reached without a usable `where=`, and also after the gap above, so the page still shows the
  // rows unfiltered. For a resource `rows` this gives `const visibleRows = rows;`.
  if (!declaration) {
    declaration = row_type ? concat({"  const ", visible, ": ", *row_type, "[] = Array.isArray(",
                                     source_code, ") ? ", source_code, " : [];\n"})
                           : concat({"  const ", visible, " = ", source_code, ";\n"});
  }
  context.body_decls.push_back(std::move(*declaration));

  // Repeaters whose field list is the same object share one scope. `shared` is a reference to the
  // map slot, so assigning it fills the cache. The map keeps a pointer into `row_scopes`, whose
  // elements must therefore not move as it grows.
  const ExprScope*& shared = context.row_scope_of[&row_fields];
  if (!shared) {
    ExprScope row_scope = ExprScope(row_fields)
                              .with_collections_of(context.scope)
                              .with_done_fields(context.done_fields);
    row_scope.names = context.scope.names;
    shared = &context.row_scopes.emplace_back(std::move(row_scope));
  }
  const ExprScope& scope = *shared;

  const bool table = tag_is(node, "table");
  const std::string classes(tag_class_attr(context, table ? "table" : node.tag, node));
  // Computed once per context. The leading space belongs to the cached text, so a cell without
  // classes prints as plain `<td>`.
  if (!context.cell_classes) {
    const std::string cell_classes = builtin_classes("td", {});
    context.cell_classes = cell_classes.empty() ? std::string() : concat({" ", class_attr(cell_classes)});
  }
  const std::string& td = *context.cell_classes;
  // At least 1, so that a table without `cols=` never emits `colSpan={0}`.
  const size_t columns = std::max<size_t>(1, table_cols(node).size());
  const Node* empty_child = nullptr;
  std::vector<const Node*> templates;
  // Only the first `empty` child becomes the empty state; a second one is treated as an ordinary
  // row template.
  for (const Node& child : node.children) {
    if (!empty_child && tag_is(child, "empty"))
      empty_child = &child;
    else
      templates.push_back(&child);
  }

  Markup& m = context.markup;
  // Used twice for a resource's table, now for the loading skeleton and later for the real rows,
  // so both get the same header.
  const auto head = [&context, &node, level] {
    Markup& markup = context.markup;
    if (std::optional<std::string> lines =
            table_head(node, std::string(markup.width(level), ' '), "className"))
      markup.raw_lines(*lines);
  };
  // The error is an expression of its own and stands beside the list. Loading, empty and rows are
  // the three arms of one conditional, which the last queued callback closes with `)}`.
  if (resource) {
    const ResourceSymbols& names = *context.symbols.resource(resource->name);
    m.line(level, {"{", names.error, " && ("});
    m.line(level, "  <p role=\"alert\" className=\"mt-4 rounded-md bg-red-50 px-3 py-2 text-sm text-red-700\">");
    m.line(level, {"    {", names.error, "}"});
    m.line(level, "  </p>");
    m.line(level, ")}");
    m.line(level, {"{", names.loading, " ? ("});
    if (table) {
      m.line(level, {"  <table ", classes, ">"});
      head();
      m.line(level, "    <tbody>");
      m.line(level, "      {[0, 1, 2].map((n) => (");
      m.line(level, "        <tr key={n}>");
      m.line(level, {"          <td colSpan={", std::to_string(columns),
                     "} className=\"h-12 animate-pulse rounded-md bg-slate-100\" />"});
      m.line(level, "        </tr>");
      m.line(level, "      ))}");
      m.line(level, "    </tbody>");
      m.line(level, "  </table>");
    } else {
      m.line(level, "  <ul className=\"mt-6 space-y-2\">");
      m.line(level, "    {[0, 1, 2].map((n) => (");
      m.line(level, "      <li key={n} className=\"h-12 animate-pulse rounded-md bg-slate-100\" />");
      m.line(level, "    ))}");
      m.line(level, "  </ul>");
    }
    m.line(level, {") : ", visible, ".length === 0 ? ("});
  } else {
    // Without a resource there is no loading arm, so the conditional opens here; the closing
    // callback is the same for both cases.
    m.line(level, {"{ ", visible, ".length === 0 ? ("});
  }

  const uint32_t source_line = node.span.line;
  // The empty state is written before the rows but rendered after them, so
  // its warnings are held back until the rows have given theirs; the column
  // check comes last.
  auto held = std::make_shared<DiagnosticList>();
  const auto release = [&context, held] {
    std::move(held->begin(), held->end(), std::back_inserter(context.notes));
  };
  // Pushed last-first: the empty state, the row opening, the templates, the row closing.
  if (table) {
    // Counted now because `templates` is gone when the callback runs. The `empty` child is not a
    // cell and is left out.
    const size_t cells = templates.size();
    context.later([&context, &node, level, source_line, cells, release] {
      Markup& markup = context.markup;
      markup.mark(source_line);
      markup.line(level, "        </tr>");
      markup.line(level, "      ))}");
      markup.line(level, "    </tbody>");
      markup.line(level, "  </table>");
      markup.line(level, ")}");
      release();
      check_table_cols(context.notes, "react", node, cells);
    });
    // Each template is pushed as closing tag, node, opening tag, and the templates themselves in
    // reverse. For A and B the queue then yields `<td>` A `</td>` `<td>` B `</td>`.
    for (auto it = templates.rbegin(); it != templates.rend(); ++it) {
      context.later([&context, level] { context.markup.line(level, "          </td>"); });
      push_node(context, **it, level + 5, scope);
      context.later([&context, level, td] {
        context.markup.line(level, {"          <td", td, ">"});
      });
    }
    // Runs once the empty state is written: `) : (` ends that arm and opens the rows.
    context.later([&context, level, source_line, classes, head, visible, key] {
      Markup& markup = context.markup;
      markup.mark(source_line);
      markup.line(level, ") : (");
      markup.line(level, {"  <table ", classes, ">"});
      head();
      markup.line(level, "    <tbody>");
      markup.line(level, {"      {", visible, ".map((item, i) => ("});
      markup.line(level, {"        <tr key={", key, "}>"});
    });
  } else {
    context.later([&context, level, source_line, release] {
      Markup& markup = context.markup;
      markup.mark(source_line);
      markup.line(level, "      </li>");
      markup.line(level, "    ))}");
      markup.line(level, "  </ul>");
      markup.line(level, ")}");
      release();
    });
    // A list puts all its templates into the one `<li>`, without a wrapper for each.
    for (auto it = templates.rbegin(); it != templates.rend(); ++it)
      push_node(context, **it, level + 4, scope);
    context.later([&context, level, source_line, classes, visible, key] {
      Markup& markup = context.markup;
      markup.mark(source_line);
      markup.line(level, ") : (");
      markup.line(level, {"  <ul ", classes, ">"});
      markup.line(level, {"    {", visible, ".map((item, i) => ("});
      markup.line(level, {"      <li key={", key, "} className=\"flex items-center gap-3 px-3 py-3\">"});
    });
  }
  if (empty_child) {
    context.later([&context, held, from = context.notes.size()] {
      std::move(context.notes.begin() + static_cast<std::ptrdiff_t>(from), context.notes.end(),
                std::back_inserter(*held));
      context.notes.erase(context.notes.begin() + static_cast<std::ptrdiff_t>(from), context.notes.end());
    });
    // Takes the page's scope, not the row scope, because there is no `item` when the list is
    // empty.
    push_node(context, *empty_child, level + 1, context.scope);
  } else
    m.line(level, "  <p className=\"mt-10 text-center text-sm text-slate-500\">Nothing here yet.</p>");
}

}  // namespace vell::react
