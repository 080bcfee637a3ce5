// The one entry every node is rendered through: repeaters and the composite
// tags `faq`, `tabs`, `tier` and `stat` here, every other tag by the element
// renderer, then the `if=` wrapper and the node's line in the line map.
#include <string>

#include "syntax/concat.h"
#include "codegen/lib.h"
#include "codegen/raw_markup.h"
#include "codegen/react/actions.h"
#include "codegen/react/context.h"
#include "codegen/react/markup.h"
#include "codegen/escape.h"
#include "codegen/names.h"
#include "codegen/raw_markup.h"
#include "codegen/theme.h"
#include "syntax/unicode.h"

namespace vell::react {

// Levels are absolute: the target depth is the level plus the current `shift` plus one when `base`
// is set, and the writer is moved up or down to it from wherever the last line left it. Level 2
// with shift 1 and `base` set gives depth 4. As it starts from the writer's real depth, callers
// need not undo their own indentation.
void Markup::at(size_t level) {
  const size_t depth = level + shift + size_t{base};
  if (writer.depth() < depth)
    writer.indent(depth - writer.depth());
  else
    writer.dedent(writer.depth() - depth);
}

// With `base` set, an empty content ignores both `level` and `shift`; other content stands at its
// full depth. Each path adds two to `based_bytes` under `base`, which keeps count of the
// indentation that the extra level costs.
void Markup::line(size_t level, std::string_view content) {
  if (content.empty() && base) {
    // The writer leaves an empty line bare; here it has the base level.
    at(0);
    // at(0) still includes `shift`, so taking it off leaves the base level alone. The next line
    // works out its depth afresh, so nothing has to be put back.
    writer.dedent(shift);
    writer.begin();
    writer.end();
    based_bytes += 2;
    return;
  }
  at(level);
  writer.line(content);
  based_bytes += base ? 2 : 0;
}

// The pieces go straight into the writer's buffer, with no joined string in between. Unlike the
// overload above, this one has no special case for empty text, so a line of empty pieces is still
// opened at its level.
void Markup::line(size_t level, std::initializer_list<std::string_view> pieces) {
  at(level);
  std::string& out = writer.begin();
  for (std::string_view piece : pieces) out += piece;
  writer.end();
  based_bytes += base ? 2 : 0;
}

// Hands out the writer's own buffer for a line built up by the caller. Finish it with close_line()
// before writing another line; the base indentation is already counted here.
std::string& Markup::open_line(size_t level) {
  at(level);
  based_bytes += base ? 2 : 0;
  return writer.begin();
}

void Markup::close_line() { writer.end(); }

// Keeps `shift` in the indentation, where line() with empty content drops it. The writer's bare
// blank line is used when there is neither a shift nor a base.
void Markup::empty_line() {
  at(0);
  if (shift == 0 && !base)
    writer.blank();
  else {
    writer.begin();
    writer.end();
  }
  based_bytes += base ? 2 : 0;
}

// The text goes to the writer as it stands, without at(). Under `base` the count grows by two per
// line break, so "a\nb\n" adds four and a last line without its break adds nothing.
void Markup::raw_lines(std::string_view more) {
  writer.raw(more);
  if (base)
    for (const char c : more) based_bytes += c == '\n' ? 2 : 0;
}

// Under `base` a trailing carriage return is cut off here. The braces at the call choose the
// overload for pieces, so a line that held nothing but the return keeps its level instead of
// falling back to the base one.
void Markup::raw_line(size_t level, std::string_view text) {
  if (base && !text.empty() && text.back() == '\r') {
    // Still a line of the block, at its level.
    text.remove_suffix(1);
    // Makes up for the byte just removed: line() adds two, so `based_bytes` grows by one in all,
    // the two blanks gained less the return lost.
    --based_bytes;
    line(level, {text});
    return;
  }
  line(level, text);
}

// Zero means the source line is unknown. It must not be recorded, because emit_component subtracts
// one from the source line of each mark, and an unsigned zero would wrap round.
void Markup::mark(uint32_t source_line) {
  if (source_line != 0) writer.mark(source_line);
}

void gap(ReactContext& context, const Node& node, std::string message) {
  report_gap(context.notes, "react", node.span, std::move(message));
}

namespace {

void not_lowered(ReactContext& context, const Node& node, std::string_view what) {
  std::string message = "does not yet lower ";
  message += what;
  gap(context, node, std::move(message));
}

// Counts literals alone, from zero. For a literal, a modifier and a second literal, n = 1 passes
// the first, skips the modifier without counting it and returns the second. Null when there are
// too few.
const Arg* nth_literal(const Node& node, size_t n) {
  for (const Arg& arg : node.args) {
    if (arg.kind != Arg::Kind::Literal) continue;
    if (n == 0) return &arg;
    --n;
  }
  return nullptr;
}

// The state a `tabs` selects from; none (and its warning) when it has none
// with an enumerated domain.
const State* tabs_state(ReactContext* context, const Document& document, const Node& node) {
  // A null `context` asks the question silently, as renders_nothing does; enter and render_tabs
  // pass theirs to have the reason reported. The checks run from missing literal to undeclared
  // state to empty domain, so one call gives at most one warning.
  const Arg* literal = first_arg(node, Arg::Kind::Literal);
  if (!literal) {
    if (context) not_lowered(*context, node, "`tabs` with no bound state");
    return nullptr;
  }
  const State* state = find_state(document, literal->text);
  if (!state) {
    if (context) not_lowered(*context, node, concat({"`tabs` over undeclared `", literal->text, "`"}));
    return nullptr;
  }
  if (state->domain.empty()) {
    if (context)
      not_lowered(*context, node,
                  concat({"`tabs ", state->name, "` needs an enumerated state, e.g. `state ",
                          state->name, "=a|b|c`"}));
    return nullptr;
  }
  return state;
}

// The constant name a `tabs` asks for: "activeTab" gives "ACTIVE_TAB_OPTIONS".
std::string tabs_constant(std::string_view state) {
  std::string name;
  bool first = true;
  for (size_t i = 0; i < state.size();) {
    const unicode::Decoded d = unicode::decode(state, i);
    i += d.len;
    // The first character never gets an underscore, so "ActiveTab" and "activeTab" both give
    // "ACTIVE_TAB_OPTIONS"; claiming the name through the symbols has to tell them apart. Capitals
    // in a row are split one by one: "myURL" gives "MY_U_R_L_OPTIONS".
    if (!first && unicode::is_uppercase(d.cp)) name += '_';
    name += unicode::to_upper_full(d.cp);
    first = false;
  }
  name += "_OPTIONS";
  return name;
}

void render_faq(ReactContext& context, const Node& node, size_t level) {
  Markup& m = context.markup;
  m.line(level, "<div className=\"mt-8 divide-y divide-slate-200 border-y border-slate-200\">");
  m.line(level, "  {[");
  if (node.lines.empty()) m.empty_line();
  for (std::string_view entry : node.lines) {
    // The first bar splits the entry, so "A | B | C" has the question "A" and the answer "B | C".
    // Without a bar the whole entry is the question and the answer is empty.
    const size_t bar = entry.find('|');
    const std::string_view text = entry;
    const std::string_view question = unicode::trim(text.substr(0, bar));
    const std::string_view answer =
        bar == std::string::npos ? std::string_view() : unicode::trim(text.substr(bar + 1));
    m.line(level, {"    { q: ", js_quote(question), ", a: ", js_quote(answer), " },"});
  }
  m.line(level, "  ].map((item) => (");
  m.line(level, "    <details key={item.q} className=\"py-4\">");
  m.line(level, "      <summary className=\"cursor-pointer text-sm font-medium text-slate-900\">");
  m.line(level, "        {item.q}");
  m.line(level, "      </summary>");
  m.line(level, "      <p className=\"mt-2 text-sm text-slate-600\">{item.a}</p>");
  m.line(level, "    </details>");
  m.line(level, "  ))}");
  m.line(level, "</div>");
}

void render_tabs(ReactContext& context, const Node& node, size_t level) {
  const State* state = tabs_state(&context, context.document, node);
  if (!state) return;
  // One constant per state, named by the file's symbols, so two states whose
  // names spell alike never share one list.
  const std::string* constant = nullptr;
  if (const auto kept = context.tab_consts.find(state->name); kept != context.tab_consts.end())
    constant = &kept->second;
  if (!constant) {
    // Reached for the first `tabs` over a state; a later one finds the name in `tab_consts` and
    // adds no second declaration.
    std::string name = context.symbols.claim(tabs_constant(state->name));
    std::string text = concat({"const ", name, " = ["});
    for (size_t i = 0; i < state->domain.size(); ++i) {
      if (i) text += ", ";
      append_js_quote(text, state->domain[i]);
    }
    text += "] as const;";
    // The name is copied here and moved on the next line, so the two must stay in this order.
    // emit_component writes `module_consts` above the component function, which is why the markup
    // can refer to the constant.
    context.module_consts.emplace_back(name, std::move(text));
    constant = &context.tab_consts.emplace(state->name, std::move(name)).first->second;
  }
  const StateSymbols& names = *context.symbols.state(state->name);
  Markup& m = context.markup;
  m.line(level, "<div className=\"mt-4 flex gap-2\">");
  m.line(level, {"  {", *constant, ".map((option) => ("});
  m.line(level, "    <button");
  m.line(level, "      key={option}");
  m.line(level, "      type=\"button\"");
  m.line(level, {"      aria-pressed={", names.var, " === option}"});
  m.line(level, {"      onClick={() => ", names.setter, "(option)}"});
  m.line(level, "      className={");
  m.line(level, {"        ", names.var, " === option"});
  m.line(level, "          ? \"rounded-full bg-slate-900 px-3 py-1 text-xs font-medium text-white\"");
  m.line(level, "          : \"rounded-full border border-slate-300 px-3 py-1 text-xs text-slate-600\"");
  m.line(level, "      }");
  m.line(level, "    >");
  m.line(level, "      {option}");
  m.line(level, "    </button>");
  m.line(level, "  ))}");
  m.line(level, "</div>");
}

// The literals are taken by position: the first is the heading, the second the large figure and
// the third the small text, although the third is written before the second. A missing one leaves
// its element empty.
void render_tier(ReactContext& context, const Node& node, size_t level) {
  if (!node.actions.empty())
    report_gap_str(context.notes, "react", node.span,
                   tier_action_gap);
  const auto literal = [&](size_t n) {
    const Arg* arg = nth_literal(node, n);
    return arg ? jsx_text(arg->text) : std::string();
  };
  bool featured = false;
  for (const Arg& arg : node.args)
    featured = featured || (arg.kind == Arg::Kind::Modifier && arg.text == "featured");
  std::string cta = "Choose";
  // A `cta` of another kind, such as a binding, is passed over and the link keeps the text
  // "Choose".
  if (const Value* value = find_attr(node, "cta");
      value && (value->kind == Value::Kind::Str || value->kind == Value::Kind::Word))
    cta = jsx_text(value->text);
  const Arg* route = first_arg(node, Arg::Kind::Route);
  Markup& m = context.markup;
  m.line(level, featured ? "<div className=\"rounded-xl border-2 border-slate-900 p-6 shadow-sm\">"
                         : "<div className=\"rounded-xl border border-slate-200 p-6\">");
  m.line(level, {"  <h3 className=\"font-medium\">", literal(0), "</h3>"});
  m.line(level, {"  <p className=\"mt-1 text-sm text-slate-500\">", literal(2), "</p>"});
  m.line(level, {"  <p className=\"mt-4 text-3xl font-semibold\">", literal(1), "</p>"});
  m.line(level, "  <ul className=\"mt-6 space-y-2 text-sm text-slate-600\">");
  if (node.lines.empty()) m.empty_line();
  for (std::string_view feature : node.lines)
    m.line(level, {"    <li>\u2022 ", jsx_text(feature), "</li>"});
  m.line(level, "  </ul>");
  std::string link = "  <a ";
  link += text_attr("href", route ? std::string_view(route->text) : std::string_view("#"));
  link += featured ? " className=\"mt-6 block rounded-md bg-slate-900 px-4 py-2 text-center text-sm "
                     "font-medium text-white\">"
                   : " className=\"mt-6 block rounded-md border border-slate-300 px-4 py-2 "
                     "text-center text-sm font-medium text-slate-700\">";
  m.line(level, link);
  m.line(level, {"    ", cta});
  m.line(level, "  </a>");
  m.line(level, "</div>");
}

// The first text part is the label and the second the value; missing ones are written as empty
// text and parts beyond the second are not used. Bindings count as parts as well as literals, so
// either place may hold a live expression.
void render_stat(ReactContext& context, const Node& node, size_t level, const ExprScope& scope) {
  const std::vector<std::string> parts = jsx_text_parts(context, node, scope);
  const auto classes = [&](std::string_view tag) { return tag_class_attr(context, tag, node); };
  Markup& m = context.markup;
  m.line(level, {"<dl ", classes("stat"), ">"});
  m.line(level, {"  <dt ", classes("stat-label"), ">", parts.size() > 0 ? parts[0] : "", "</dt>"});
  m.line(level, {"  <dd ", classes("stat-value"), ">", parts.size() > 1 ? parts[1] : "", "</dd>"});
  if (const Value* delta = find_attr(node, "delta")) {
    // Stays empty for a `delta` that is neither text nor a binding; its element is written all the
    // same.
    std::string text;
    if (delta->kind == Value::Kind::Str || delta->kind == Value::Kind::Word)
      text = jsx_text(delta->text);
    else if (delta->kind == Value::Kind::Binding)
      text = concat({"{", lower_expr(delta->expr, scope), "}"});
    m.line(level, {"  <dd ", classes("stat-delta"), ">", text, "</dd>"});
  }
  m.line(level, "</dl>");
}

void enter(ReactContext& context, const Node& node, size_t level, const ExprScope& scope) {
  // At level core a block that could run anything is left out (warned once).
  if (tag_is(node, "raw") && !renders_nothing(context.document, context.decls, node) &&
      !raw_block_writable(context.document, node, "react", RawTarget::Script, context.notes))
    return;
  // Must come before the mark and the `if=` wrapper, which would otherwise enclose nothing.
  // renders_nothing is silent, so the calls below are made for their warnings.
  if (renders_nothing(context.document, context.decls, node)) {
    // Only the warnings of what could not be lowered; an `if=` on nothing
    // is no condition worth reporting.
    if (tag_is(node, "tabs")) tabs_state(&context, context.document, node);
    if (tag_is(node, "list") || tag_is(node, "table")) render_repeater(context, node, level);
    return;
  }
  if (tag_is(node, "raw") &&
      !raw_block_writable(context.document, node, "react", RawTarget::Script, context.notes)) {
    return;
  }
  // Set ahead of the `if=` line, so that a conditional node is mapped from its condition on.
  context.markup.mark(node.span.line);
  if (const Value* condition = find_attr(node, "if")) {
    if (condition->kind == Value::Kind::Binding) {
      context.markup.line(level, {"{", lower_expr(condition->expr, scope), " && ("});
      // The node is still rendered with its old `level`; the shift is what moves it. With a
      // fragment at level 2 the condition stands at 2, `<>` at 3 and the content at 4, before any
      // base.
      ++context.markup.shift;
      // A repeater's alternatives and a raw block's lines are no one
      // element, which is all `cond && (…)` may hold.
      const bool fragment = tag_is(node, "list") || tag_is(node, "table") || tag_is(node, "raw");
      if (fragment) {
        context.markup.line(level, "<>");
        ++context.markup.shift;
      }
      // Queued before the node is rendered. The work is a stack, so steps the node adds afterwards
      // run first and the closing lines follow its whole subtree. They undo the shift in reverse,
      // lowering it before each line so that it matches its opening one.
      context.later([&context, level, fragment] {
        if (fragment) {
          --context.markup.shift;
          context.markup.line(level, "</>");
        }
        --context.markup.shift;
        context.markup.line(level, ")}");
      });
    } else {
      // The node is rendered without a condition, and the warning waits until the node's own steps
      // are done.
      const std::string literal = value_text(*condition);
      context.later([&context, &node, literal] {
        not_lowered(context, node,
                    concat({"`if=` with the literal `", literal,
                            "` — a condition that cannot change is not a condition; use a binding"}));
      });
    }
  }
  if (tag_is(node, "faq"))
    render_faq(context, node, level);
  else if (tag_is(node, "list") || tag_is(node, "table"))
    render_repeater(context, node, level);
  else if (tag_is(node, "tabs"))
    render_tabs(context, node, level);
  else if (tag_is(node, "tier"))
    render_tier(context, node, level);
  else if (tag_is(node, "stat"))
    render_stat(context, node, level, scope);
  else
    render_element(context, node, level, scope);
}

}  // namespace

// Decides without reporting anything. A `js` block has no markup because emit_component copies its
// lines into the function body. A `raw` block with no target counts as meant for this backend, and
// a `list` or `table` needs both a literal and a source that the declarations resolve.
bool renders_nothing(const Document& document, const DeclIndex& decls, const Node& node) {
  if (tag_is(node, "js")) return true;
  if (tag_is(node, "raw")) {
    const Arg* target = first_arg(node, Arg::Kind::Literal);
    return (target && target->text != "react") || node.lines.empty();
  }
  if (tag_is(node, "tabs")) return tabs_state(nullptr, document, node) == nullptr;
  if (tag_is(node, "list") || tag_is(node, "table")) {
    return !first_arg(node, Arg::Kind::Literal) || !repeater_source(decls, node);
  }
  return false;
}

// One string per literal or binding, in argument order. Other kinds leave no gap, so an index
// counts text arguments and not positions in `args`.
std::vector<std::string> jsx_text_parts(ReactContext& context, const Node& node,
                                        const ExprScope& scope) {
  std::vector<std::string> parts;
  for (const Arg& arg : node.args) {
    if (arg.kind == Arg::Kind::Literal)
      parts.push_back(kept_literal_jsx_text(context, node, arg.text, scope));
    else if (arg.kind == Arg::Kind::Binding)
      parts.push_back(concat({"{", lower_expr(arg.expr, scope), "}"}));
  }
  return parts;
}

// The step keeps pointers to the node and the scope, not copies. Both must outlive the step, so a
// scope local to the caller will not do unless the work is run before it ends.
void push_node(ReactContext& context, const Node& node, size_t level, const ExprScope& scope) {
  Step& step = context.work.emplace_back();
  step.kind = Step::Kind::Node;
  step.node = &node;
  step.scope = &scope;
  step.level = level;
}

// Queue this before the element's children: the step pushed first is run last, which puts the
// closing tag after them.
void push_close(ReactContext& context, std::string_view element, size_t level) {
  Step& step = context.work.emplace_back();
  step.kind = Step::Kind::Close;
  step.element = element;
  step.level = level;
}

// Runs steps from the top until `depth` are left, so a nested call finishes its own steps and
// leaves those of the outer call alone. Children are queued rather than rendered by recursion
// through here.
void run_work(ReactContext& context, size_t depth) {
  while (context.work.size() > depth) {
    // A step is taken off before it runs, as it may queue more.
    Step& top = context.work.back();
    switch (top.kind) {
      case Step::Kind::Node: {
        // Copied out of the step before it is popped, since `top` refers into the stack and does
        // not survive the pop or the steps that enter() may add.
        const Node& node = *top.node;
        const ExprScope& scope = *top.scope;
        const size_t level = top.level;
        context.work.pop_back();
        enter(context, node, level, scope);
        break;
      }
      case Step::Kind::Close:
        context.markup.mark(top.source_line);
        context.markup.line(top.level, {"</", top.element, ">"});
        // The outer busy state comes back once the closing tag is written, so it covers the
        // siblings that follow and not the element's content.
        if (top.restores_busy) context.form_busy = std::move(top.outer_busy);
        context.work.pop_back();
        break;
      case Step::Kind::Call: {
        const std::function<void()> call = std::move(top.call);
        context.work.pop_back();
        call();
        break;
      }
    }
    // Tested after each step. Once the markup is over budget, the remaining steps of this run are
    // dropped, queued closing tags included, and control returns to the caller.
    if (!context.budget.fits(context.markup.size())) {
      context.work.resize(depth);
      return;
    }
  }
}

// Pushed last to first, because the stack gives back the newest step: A, B, C go on as C, B, A and
// are rendered as A, B, C. Nothing is written until run_work gets to them.
void push_nodes(ReactContext& context, std::span<const Node> nodes, size_t level,
                const ExprScope& scope) {
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) push_node(context, *it, level, scope);
}

// Renders the nodes to the end before returning, where push_nodes merely queues them. The depth
// has to be read before the push, or run_work would find nothing above it to do.
void render_nodes(ReactContext& context, std::span<const Node> nodes, size_t level,
                  const ExprScope& scope) {
  const size_t depth = context.work.size();
  push_nodes(context, nodes, level, scope);
  run_work(context, depth);
}

}  // namespace vell::react
