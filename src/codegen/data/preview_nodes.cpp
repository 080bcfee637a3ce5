// The element tree of the preview model: one object per node, in source
// order and nesting, written from an explicit stack.
#include <string>

#include "codegen/data/preview.h"
#include "codegen/lib.h"
#include "codegen/theme.h"
#include "syntax/unicode.h"

namespace vell::data {

bool is_block(std::string_view tag) { return tag == "raw" || tag == "js"; }

// For these tags `write_members` takes the bare word as the binding when the node has no explicit
// one.
bool binds_literal(std::string_view tag) { return tag == "tabs" || tag == "select" || tag == "input"; }

namespace {

bool is_repeater(std::string_view tag) { return tag == "list" || tag == "table"; }

bool names_row(std::string_view tag) {
  return tag == "h" || tag == "p" || tag == "h1" || tag == "h2" || tag == "h3" || tag == "text" ||
         tag == "head";
}

// The expression that names each row of a repeater: the first heading or
// text child that binds one, by a positional or by a hole in its text.
std::optional<std::string_view> aria_from(const Node& node) {
  // Looks at direct children only. A child with neither a binding nor a closed hole is passed
  // over, and the search goes on with the next one.
  for (const Node& child : node.children) {
    if (!names_row(child.tag)) continue;
    if (const Arg* binding = first_arg(child, Arg::Kind::Binding)) return std::string_view(binding->text);
    if (!child.text) continue;
    const size_t open = child.text->find('{');
    if (open == std::string::npos) continue;
    const size_t close = child.text->find('}', open + 1);
    if (close == std::string::npos) continue;
    // Takes what stands between the first pair of braces, without the blanks around it: `Hi {
    // row.name }` gives `row.name`. The view points into the child's text, so it lives as long as
    // the document.
    return unicode::trim(std::string_view(*child.text).substr(open + 1, close - open - 1));
  }
  return std::nullopt;
}

std::optional<std::string_view> arg_text(const Node& node, Arg::Kind kind) {
  const Arg* arg = first_arg(node, kind);
  return arg ? std::optional<std::string_view>(arg->text) : std::nullopt;
}

// With a `value` the `text` is ignored; without one the property is a fixed string and never
// bound.
template <class Out>
void write_prop(Out& out, std::string_view name, const Value* value, std::string_view text) {
  out.begin_object();
  out.key("name");
  out.string(name);
  out.key("value");
  if (value) {
    out.value(*value);
  } else {
    out.string(text);
  }
  out.key("bound");
  out.boolean(value && value->kind == Value::Kind::Binding);
  out.end_object();
}

// Writes the same members as `write_members`, in the same order, so that a reader needs no special
// case for a block; a member added there belongs here too. The block's content is replaced by a
// count: three lines of `raw` give `raw block: 3 line(s)` and the notice, while `lines` stays
// empty.
template <class Out>
void write_placeholder(Out& out, const Node& node) {
  out.key("tag");
  out.string(node.tag + "-placeholder");
  out.key("el");
  out.null();
  out.key("class");
  out.string("");
  out.key("text");
  out.string(node.tag + " block: " + std::to_string(node.lines.size()) +
             " line(s), present in the emitted code but not run in the preview");
  out.key("label");
  out.null();
  out.key("bind");
  out.null();
  out.key("props");
  out.strings({});
  out.key("actions");
  out.strings({});
  out.key("source");
  out.null();
  out.key("filter");
  out.null();
  out.key("ariaFrom");
  out.null();
  out.key("lines");
  out.strings({});
  out.key("children");
  out.strings({});
}

// Every member of a node's object but its children.
template <class Out>
void write_members(Out& out, const Node& node, ClassCache& classes) {
  const ElementAttrs fixed(node.tag, node);
  out.key("tag");
  out.string(node.tag);
  out.key("el");
  out.string_or_null(fixed.element);
  out.key("class");
  out.string(classes.tag_classes(node.tag, node));
  out.key("text");
  out.string_or_null(node.text);
  const std::optional<std::string_view> literal = arg_text(node, Arg::Kind::Literal);
  out.key("label");
  out.string_or_null(literal);
  std::optional<std::string_view> bind = arg_text(node, Arg::Kind::Binding);
  // An explicit binding wins; the bare word is only the fallback, and is then written both as
  // `label` and as `bind`.
  if (!bind && binds_literal(node.tag)) bind = literal;
  out.key("bind");
  out.string_or_null(bind);

  out.key("props");
  out.begin_array();
  // Properties come in a fixed order: those the element brings itself, then the id, then the
  // attributes from the source. Nothing is merged, so a name found in two of these groups is
  // written twice.
  for (const ElementAttr& attr : fixed.attributes) write_prop(out, attr.name, nullptr, attr.value);
  // A link's or button's anchor is where it points, not its id.
  if (const Arg* anchor = id_sources(node).anchor) write_prop(out, "id", nullptr, anchor->text);
  for (const Attr& attr : node.attrs) {
    write_prop(out, attr.name == "aria" ? std::string_view("aria-label") : std::string_view(attr.name),
               &attr.value, {});
  }
  out.end_array();

  out.key("actions");
  out.strings(node.actions);
  const bool repeater = is_repeater(node.tag);
  out.key("source");
  // For a list or table the bare word is the name of the rows' source; for other tags it is no
  // more than a label.
  out.string_or_null(repeater ? literal : std::nullopt);
  out.key("filter");
  const Value* where = find_attr(node, "where");
  // A number, boolean or flag cannot serve as a filter expression and gives null, just as a
  // missing attribute does.
  if (where && (where->kind == Value::Kind::Str || where->kind == Value::Kind::Word ||
                where->kind == Value::Kind::Binding)) {
    out.string(where->text);
  } else {
    out.null();
  }
  out.key("ariaFrom");
  out.string_or_null(repeater ? aria_from(node) : std::nullopt);
  out.key("lines");
  out.strings(node.lines);
}

// One open `children` array, or the root array at the bottom of the stack, and the index of the
// next node to write in it.
struct Frame {
  std::span<const Node> nodes;
  size_t next = 0;
};

}  // namespace

// Each frame on the stack stands for one array still open in the output. A node without children
// is written, pushes an empty frame, and on the next turn that frame is popped and closes first
// the array, then the node's object. Depth costs stack entries on the heap, not calls.
template <ContentsForm Form>
void write_preview_nodes(BasicPrettyJson<Form>& out, std::span<const Node> roots, OutputBudget& budget) {
  out.begin_array();
  ClassCache classes;
  std::vector<Frame> stack{{roots}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.nodes.size()) {
      stack.pop_back();
      out.end_array();
      // The root array belongs to no node, so popping the last frame closes no object.
      if (!stack.empty()) out.end_object();
      continue;
    }
    // The index moves on before the children are pushed, so the walk resumes at the next sibling.
    // The node is a reference into the document, not into the stack, and so outlives the push that
    // may move `frame`.
    const Node& node = frame.nodes[frame.next++];
    // Measured in plain length, so both forms stop at the same node. The check falls between
    // nodes: one that has been begun gets all its members.
    if (!budget.fits(out.plain_size())) return;
    out.begin_object();
    if (is_block(node.tag)) {
      write_placeholder(out, node);
      out.end_object();
      // No frame is pushed for a block, so its object is closed here and not by the pop above.
      continue;
    }
    write_members(out, node, classes);
    out.key("children");
    out.begin_array();
    stack.push_back({node.children});
  }
}

// The template is defined in this file only, so each form a caller uses has to be instantiated
// here.
template void write_preview_nodes(PrettyJson&, std::span<const Node>, OutputBudget&);
template void write_preview_nodes(EscapedPrettyJson&, std::span<const Node>, OutputBudget&);

}  // namespace vell::data
