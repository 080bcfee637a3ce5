/*
 * Walks an element tree and reports findings on ids, attributes, bindings, actions and repeaters.
 * For each element check_attributes runs check_element, then check_element_holes for its holes,
 * then finish_element, and only then goes on to the children. What finish_element returns travels
 * down as the children's `in_row`, which decides how their actions are judged. One PageMarks is
 * handed through the whole walk: it gathers ids, link targets and h1 spans, and a repeated id
 * shows only because earlier elements have left theirs there.
 */
#include "compiler/attributes.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "ast/walk.h"
#include "compiler/actions.h"
#include "syntax/concat.h"
#include "compiler/names.h"
#include "syntax/expr.h"
#include "syntax/unicode.h"

namespace vell {

// Probes slot by slot from the hash's low bits, wrapping at the end: with 16 slots, hash 47 starts
// at 15 and goes on at 0. Only a match or an empty slot ends the loop, so the table must never be
// full.
uint32_t PageIds::find(std::string_view id, uint32_t hash) const {
  // Before the first mark there are no slots, and the mask below would wrap round to a huge index.
  if (slots_.empty()) return kEmpty;
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask; slots_[at].entry != kEmpty; at = (at + 1) & mask) {
    if (slots_[at].hash == hash && entries_[slots_[at].entry].id == id) return slots_[at].entry;
  }
  return kEmpty;
}

// Takes the first free slot without comparing ids, so the caller must know that the id is absent
// and that a slot is free.
void PageIds::place(uint32_t entry, uint32_t hash) {
  const size_t mask = slots_.size() - 1;
  size_t at = hash & mask;
  while (slots_[at].entry != kEmpty) at = (at + 1) & mask;
  slots_[at] = Slot{entry, hash};
}

bool PageIds::mark(std::string_view id, uint64_t start) {
  const uint32_t h = hash(id);
  if (const uint32_t found = find(id, h); found != kEmpty) {
    entries_[found].start = start;
    return false;
  }
  // Grows before inserting, so the new entry is counted in the half-full limit. The first id gives
  // 16 slots; the ninth makes 2 * 9 > 16 and gives 32.
  if (2 * (entries_.size() + 1) > slots_.size()) {
    slots_.assign(std::max<size_t>(16, 2 * slots_.size()), Slot{});
    // A slot's position depends on the mask, so a larger table needs each entry placed again. The
    // entries keep their indexes.
    for (size_t i = 0; i < entries_.size(); ++i) place(static_cast<uint32_t>(i), hash(entries_[i].id));
  }
  // The size is the index the new entry is about to get, so the slot is filled before push_back
  // changes it.
  place(static_cast<uint32_t>(entries_.size()), h);
  entries_.push_back(Entry{std::string(id), start});
  return true;
}

namespace {

std::string id_used_twice(std::string_view id) {
  return concat({"`#", id, "` is used more than once"});
}
constexpr std::string_view kIdUsedTwiceHelp =
    "ids must be unique: a link can only scroll to one of them";

std::string unusable_id(std::string_view written) {
  return concat({"`", written, "` is not a usable id, so it is not written"});
}
constexpr std::string_view kUnusableIdHelp =
    "an id is one word without white space, such as `#billing` or `id=billing`";

std::string set_twice(std::string_view name) {
  return concat({"`", name, "` is set twice; the last value wins"});
}
constexpr std::string_view kSetTwiceHelp = "remove one of them so the intent is unambiguous";

std::string takes_a_number(std::string_view name) {
  return concat({"`", name, "` takes a number"});
}
constexpr std::string_view kTakesANumberHelp = "for example `cols=3`";

std::string needs_enumerated_state(std::string_view tag, std::string_view state) {
  return concat({"`", tag, "` needs an enumerated state; `", state, "` has no domain"});
}
constexpr std::string_view kNeedsEnumeratedStateHelp =
    "declare it as `state name=first|second|third`";

std::string where_without_domain(std::string_view name) {
  return concat({"`where={", name, "}` filters by a state with no domain"});
}
constexpr std::string_view kWhereWithoutDomainHelp =
    "an enumerated state tells the compiler which filters exist; a string state searches "
    "the row's text fields, but only if the row type declares some";

std::string undeclared_of(std::string_view text) {
  return concat({"`of=", text, "` is not a declared type"});
}

std::string not_a_resource(std::string_view tag, std::string_view source) {
  return concat(
      {"`", tag, "` iterates `", source, "`, which is not a resource, so its row type is unknown"});
}
constexpr std::string_view kNotAResourceHelp =
    "add `of=Type` naming the declared type of one row — that is how a `js`-computed array "
    "becomes iterable";

std::string no_item_template(std::string_view tag) {
  return concat({"`", tag, "` has no item template, so it renders nothing"});
}
constexpr std::string_view kNoItemTemplateHelp =
    "indent the children that should render once per row";


// `gap`, `min`, `max` and `open` are numeric on any tag; `cols` depends on it, so `grid
// cols=three` is refused and `table cols=title` is not.
bool takes_number(std::string_view tag, std::string_view name) {
  if (name == "gap" || name == "min" || name == "max" || name == "open") return true;
  // On a repeater `cols` names the columns.
  return name == "cols" && tag != "list" && tag != "table";
}

// A binding passes whatever its expression is; a string or bare word is judged by its text, so
// `"12"` passes and `wide` does not.
bool number_value(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Number:
    case Value::Kind::Binding:
      return true;
    case Value::Kind::Str:
    case Value::Kind::Word:
      return reads_as_number(value.text);
    case Value::Kind::Bool:
    case Value::Kind::Flag:
      return false;
  }
  return false;
}

// `help` is a constant, borrowed.
void push(DiagnosticList& diagnostics, Code code, std::string message,
          std::string_view help, const Span& span, Severity severity = Severity::Error) {
  Diagnostic d = with_fixed_help(diag_owned(code, std::move(message), span), help);
  d.severity = severity;
  diagnostics.push_back(std::move(d));
}

// Judges both the `id=` and the anchor, so two unusable ones give two warnings, but marks at most
// one id. `id="a b" #c` warns about the first and marks `c`.
void record_marks(const Node& node, PageMarks& marks, DiagnosticList& diagnostics) {
  // A button or link with an anchor points somewhere; it never names itself.
  if (tag_is(node, "btn") || tag_is(node, "link")) {
    if (const Arg* anchor = first_arg(node, Arg::Kind::Anchor)) {
      marks.anchor_refs.push_back({std::string(anchor->text), node.span});
    }
  }
  if (tag_is(node, "h1")) marks.h1_spans.push_back(node.span);
  // The id is what the page writes: the first usable source. One that is
  // empty or holds white space is left out, and the author hears of it.
  const IdSources sources = id_sources(node);
  std::optional<std::string_view> id;
  if (sources.attr) {
    if (usable_id(sources.attr_text)) {
      id = sources.attr_text;
    } else {
      push(diagnostics, Code::VELL0070, unusable_id("id=" + unicode::debug_quote(sources.attr_text)),
           kUnusableIdHelp, sources.attr->span, Severity::Warning);
    }
  }
  if (sources.anchor) {
    if (!usable_id(sources.anchor->text)) {
      push(diagnostics, Code::VELL0070, unusable_id(concat({"#", sources.anchor->text})), kUnusableIdHelp,
           node.span, Severity::Warning);
    } else if (!id) {
      id = sources.anchor->text;
    }
  }
  if (!id) return;
  // Marking comes before the report because a repeated id must still move its stored start here.
  // The finding lands on the later element, and the first one stays silent.
  if (marks.page_ids.mark(*id, node.span.start)) return;
  push(diagnostics, Code::VELL0070, id_used_twice(*id), kIdUsedTwiceHelp, node.span);
}

// Whether an attribute before `attrs[i]` has its name. A line sets a few
// attributes, so the earlier ones are scanned; a hash set serves a line that
// sets many.
class SeenNames {
 public:
  // On a long line each call also records the name, so ask for each index in turn from 0, with a
  // fresh object per element. A skipped index would be unknown to later calls.
  bool seen_before(std::span<const Attr> attrs, size_t i) {
    constexpr size_t kScanned = 8;
    // The choice rests on the line's full count and not on `i`, so one line never mixes the two
    // ways: 8 attributes are scanned, 9 use the set.
    if (attrs.size() <= kScanned) {
      for (size_t j = 0; j < i; ++j) {
        if (attrs[j].name == attrs[i].name) return true;
      }
      return false;
    }
    return !set_.insert(attrs[i].name).second;
  }

 private:
  // Holds views, so the names' text must outlive the set.
  std::unordered_set<std::string_view> set_;
};

// One attribute can get both findings, the repeat first: in `gap=1 gap=x` the second is warned
// about as a repeat and then refused as no number.
void check_attribute_values(const Node& node, DiagnosticList& diagnostics) {
  SeenNames seen;
  for (size_t i = 0; i < node.attrs.size(); ++i) {
    const Attr& attr = node.attrs[i];
    if (seen.seen_before(node.attrs, i)) {
      push(diagnostics, Code::VELL0082, set_twice(attr.name), kSetTwiceHelp, attr.span,
           Severity::Warning);
    }
    if (takes_number(node.tag, attr.name) && !number_value(attr.value)) {
      push(diagnostics, Code::VELL0081, takes_a_number(attr.name), kTakesANumberHelp, attr.span);
    }
  }
}

void check_readable(const Node& node, DiagnosticList& diagnostics) {
  for (const Arg& arg : node.args) {
    if (arg.kind == Arg::Kind::Binding) check_expr(arg.expr, node.span, diagnostics);
  }
  for (const Attr& attr : node.attrs) {
    if (attr.value.kind == Value::Kind::Binding)
      check_expr(attr.value.expr, attr.span, diagnostics);
  }
}

// `select` and `tabs` offer one choice per member of a domain.
void check_enumerated(const Node& node, const DocumentIndex& index,
                      DiagnosticList& diagnostics) {
  if (!tag_is(node, "select") && !tag_is(node, "tabs")) return;
  std::optional<std::string_view> name;
  // The first literal, or the first binding that has a root name, decides. In `tabs {1} {view}`
  // the `{1}` has no root and is passed over, so the name is `view`.
  for (const Arg& arg : node.args) {
    if (arg.kind == Arg::Kind::Literal) {
      name = arg.text;
      break;
    }
    if (arg.kind == Arg::Kind::Binding) {
      if (auto root = root_name(arg.expr)) {
        name = *root;
        break;
      }
    }
  }
  if (!name) {
    // Only a string or bare word names the state here; `bind={view}` leaves the name unset and the
    // element unjudged.
    const Value* bind = find_attr(node, "bind");
    if (bind && (bind->kind == Value::Kind::Str || bind->kind == Value::Kind::Word)) {
      name = bind->text;
    }
  }
  if (!name) return;
  const State* state = index.state(*name);
  if (!state || !state->domain.empty()) return;
  push(diagnostics, Code::VELL0080, needs_enumerated_state(node.tag, *name),
       kNeedsEnumeratedStateHelp, node.span);
}

// Judges the filter by its root name, so `where={q.trim}` counts as `q`. A name that is no
// declared state is passed over in silence.
void check_where(const Node& node, const DocumentIndex& index,
                 DiagnosticList& diagnostics) {
  const Value* where = find_attr(node, "where");
  if (!where || where->kind != Value::Kind::Binding) return;
  const std::string_view name = root_name(where->expr).value_or(std::string_view());
  const State* state = index.state(name);
  if (!state || !state->domain.empty()) return;
  // A plain text state searches the row's text fields, so it needs some.
  const Arg* source = first_arg(node, Arg::Kind::Literal);
  // Without a literal source there is no row to search, so `card where={q}` warns even for a
  // string state.
  if (source && has_text_fields(index, source->text, name)) return;
  push(diagnostics, Code::VELL0080, where_without_domain(name), kWhereWithoutDomainHelp, node.span,
       Severity::Warning);
}

// Gives whether the repeater's children stand in a row with a declared type.
bool check_repeater(const Node& node, const DocumentIndex& index, const Registry& registry,
                    const TypeRows& rows, const std::optional<RepeaterSource>& repeated,
                    DiagnosticList& diagnostics) {
  const Arg* source = first_arg(node, Arg::Kind::Literal);
  const bool from_resource = repeated && repeated->from_resource;
  // The source is judged only for a tag the registry knows, and `of=` is read only when the source
  // is no resource: `list tasks of=Nope` passes if `tasks` is one.
  if (source && registry.get(node.tag) && !from_resource) {
    if (const Value* of = find_attr(node, "of")) {
      const std::string_view text = (of->kind == Value::Kind::Str || of->kind == Value::Kind::Word)
                                        ? std::string_view(of->text)
                                        : std::string_view();
      if (!rows.declares(text)) {
        Diagnostic d =
            with_fixed_help(diag_owned(Code::VELL0062, undeclared_of(text), node.span), kDeclareTypeHelp);
        // A near match replaces the fixed help: `of=Rwo` beside a declared `Row` suggests that
        // name.
        if (auto hint = did_you_mean(text, index.type_names())) d.help = std::move(*hint);
        diagnostics.push_back(std::move(d));
      }
    } else {
      push(diagnostics, Code::VELL0104, not_a_resource(node.tag, source->text), kNotAResourceHelp,
           node.span);
    }
  }
  // Content lines count as a template just as children do. This runs whatever the source check
  // found, so one repeater can get both findings.
  if (node.children.empty() && node.lines.empty()) {
    push(diagnostics, Code::VELL0072, no_item_template(node.tag), kNoItemTemplateHelp, node.span,
         Severity::Warning);
  }
  // The outer row plays no part, so an untyped repeater nested in a typed one takes its children
  // out of the row.
  return repeated && rows.declares(repeated->row_type);
}

}  // namespace

void check_element(const Node& node, PageMarks& marks, DiagnosticList& diagnostics) {
  record_marks(node, marks, diagnostics);
  check_attribute_values(node, diagnostics);
  // A block's lines are host code; only what its vell line says is checked.
  if (!tag_is(node, "raw") && !tag_is(node, "js")) check_readable(node, diagnostics);
}

void check_element_holes(const Node& node, std::span<const ParsedHole> holes,
                         DiagnosticList& diagnostics) {
  for (const ParsedHole& hole : holes) check_expr(hole.expr, node.span, diagnostics);
}

// `in_row` speaks of the element itself and governs its actions; the result speaks of its
// children. Tags other than `list` and `table` hand `in_row` on unchanged.
bool finish_element(const Node& node, const DocumentIndex& index, const Registry& registry,
                    const TypeRows& rows, bool in_row,
                    const std::optional<RepeaterSource>& repeated,
                    DiagnosticList& diagnostics) {
  const bool block = tag_is(node, "raw") || tag_is(node, "js");
  // Most elements take no action, and then the call is spared.
  if (!node.actions.empty()) check_action(node.actions, node.span, index, in_row, diagnostics);
  if (!block) check_enumerated(node, index, diagnostics);
  check_where(node, index, diagnostics);
  if (tag_is(node, "list") || tag_is(node, "table")) {
    return check_repeater(node, index, registry, rows, repeated, diagnostics);
  }
  return in_row;
}

void check_attributes(const Node& root, const Document& /*document*/,
                      const DocumentIndex& index,
                      const Registry& registry, const TypeRows& rows, bool in_row,
                      PageMarks& marks, DiagnosticList& diagnostics) {
  // Depth follows the source's indentation, so the walk keeps its own stack;
  // children are pushed in reverse to be visited parents first, in order.
  struct Pending {
    const Node* node;
    bool in_row;
  };
  WalkStack<Pending> stack(Pending{&root, in_row});
  std::vector<ParsedHole> holes;
  while (!stack.empty()) {
    // Copied, because the entry is gone from the stack after the pop.
    const Pending current = stack.back();
    stack.pop_back();
    const Node& node = *current.node;
    check_element(node, marks, diagnostics);
    for_each_hole_batch(node, holes, [&](std::span<const ParsedHole> batch) {
      check_element_holes(node, batch, diagnostics);
    });
    // Must be known before the children are pushed, since each entry carries it along.
    const bool children_in_row =
        finish_element(node, index, registry, rows, current.in_row,
                       indexed_repeater_source(index, node), diagnostics);
    // Children a, b, c go on as c, b, a, so a is popped next and its whole subtree is done before
    // b.
    for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) {
      stack.push_back({&*child, children_in_row});
    }
  }
}

}  // namespace vell
