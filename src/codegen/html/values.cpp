/*
 * Turns the text and attributes of a node into the strings a page shows when nothing can run
 * later. Each `{...}` hole goes through one resolver, which answers from the document's resources
 * and states or says that there is no value; text then gets an em dash and a bound attribute is
 * dropped, both with a warning. Texts are measured against the page's budget before they are
 * built, if there is one. Results are unescaped, so the caller must escape them once. Views
 * returned here borrow from the document or from a caller's scratch string and must not outlive
 * either.
 */
#include "codegen/html/values.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "codegen/escape.h"
#include "codegen/lib.h"
#include "syntax/unicode.h"

namespace vell {
namespace {

// Three bytes in UTF-8; the measuring pass below counts a hole without a value as this size, so
// both passes must use the same constant.
constexpr std::string_view em_dash = "\xE2\x80\x94";

// `inner` is quoted untrimmed, so the warning shows the hole as it was written.
void report_no_value(HtmlContext& context, std::string_view inner, const Node& node) {
  report_gap_parts(context.diagnostics, "html", node.span,
                   {"`{", inner, "}` has no value at build time; rendered as an em dash"});
}

std::string number_text(double x) {
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  if (std::isnan(x)) return "NaN";
  // Whole numbers drop their fraction: 3.0 gives "3" and 2.5 falls through to the shortest
  // decimal. The bound keeps the cast inside int64_t, where a larger double could be undefined
  // behaviour; infinities and NaN must be gone by here for the same reason.
  if (x == std::trunc(x) && std::fabs(x) < 1e15) return std::to_string(static_cast<int64_t>(x));
  return shortest_decimal(x);
}

}  // namespace

std::string default_progress_label() { return "Progress"; }
std::string default_input_type() { return "text"; }
std::string default_progress_max() { return "100"; }

namespace {

// The text a hole shows at build time, borrowed from the document where it
// stands there (a number's text is made in `scratch`); nothing when the hole
// has none.
std::optional<std::string_view> build_time_view(const HtmlContext& context, std::string_view inner,
                                                 std::string& scratch) {
  const std::string_view name = leading_ident(inner);
  // Nothing is fetched at build time, so every resource counts as empty.
  if (inner.size() >= 6 && inner.substr(inner.size() - 6) == ".count" && context.decls.resource(name))
    return std::string_view("0");
  const State* state = find_state(context.document, name);
  // The hole must be the bare name, blanks aside: ` name ` resolves, while `count + 1` has the
  // leading name `count` but differs from it after trimming, so it has no value.
  if (state == nullptr || unicode::trim(inner) != name) return std::nullopt;
  // A state with a list of choices starts at the first one: `filter=all|open|done` shows "all",
  // whatever `init` holds.
  if (!state->domain.empty()) return unicode::trim(state->domain.front());
  const Value& init = state->init;
  switch (init.kind) {
    case Value::Kind::Str:
    case Value::Kind::Word:
    case Value::Kind::Binding:
      return unicode::trim(init.text);
    case Value::Kind::Flag:
      // An empty view is a value, unlike nullopt: `[{empty}]` becomes "[]" with no dash and no
      // warning.
      return std::string_view();
    case Value::Kind::Number:
    case Value::Kind::Bool:
      // literal_text gives a text for both of these kinds, so the dereference holds. The text is
      // kept in `scratch` because the returned view would otherwise point into a destroyed
      // temporary.
      scratch = *literal_text(init);
      return unicode::trim(scratch);
  }
  return std::string_view();
}

// Walks a text's pieces in order: `literal` for the text between holes (an
// unclosed hole included), `hole` with each closed hole's inner text.
template <class Literal, class Hole>
void for_each_piece(std::string_view text, Literal literal, Hole hole) {
  // A hole runs from a `{` to the next `}`, without nesting: `{a{b}` has the inner text `a{b`, and
  // in `{y}}` the last brace is literal. `literal` may be called with an empty piece, as between
  // two adjacent holes.
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find('{', pos);
    if (open == std::string_view::npos) break;
    const size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    literal(text.substr(pos, open - pos));
    hole(text.substr(open + 1, close - open - 1));
    pos = close + 1;
  }
  if (pos < text.size()) literal(text.substr(pos));
}

}  // namespace

// Copies the view, since it may point into the local `scratch`.
std::optional<std::string> build_time_value(const HtmlContext& context, std::string_view inner) {
  std::string scratch;
  const std::optional<std::string_view> view = build_time_view(context, inner, scratch);
  if (!view) return std::nullopt;
  return std::string(*view);
}

std::string render_static_text(HtmlContext& context, std::string_view text, const Node& node) {
  // Most texts have no hole: they are themselves.
  if (text.find('{') == std::string_view::npos) {
    if (context.budget != nullptr && !context.text_fits(text.size())) return std::string();
    return std::string(text);
  }
  // Shared by all holes of the text: each view must be used up before the next hole is resolved,
  // as that may overwrite it.
  std::string scratch;
  // Measured before anything is copied: one long value in many holes is the
  // text that outgrows its page, and it is only known to by its length.
  if (context.budget != nullptr) {
    // This pass must add up exactly what the writing pass below appends. It reports nothing, so a
    // hole without a value is warned about once, and a text that does not fit gives an empty
    // string and no warnings.
    uint64_t size = 0;
    for_each_piece(
        text, [&](std::string_view piece) { size += piece.size(); },
        [&](std::string_view inner) {
          const std::optional<std::string_view> value = build_time_view(context, inner, scratch);
          size += value ? value->size() : em_dash.size();
        });
    if (!context.text_fits(size)) return std::string();
  }
  std::string out;
  out.reserve(text.size());
  for_each_piece(
      text, [&](std::string_view piece) { out += piece; },
      [&](std::string_view inner) {
        if (std::optional<std::string_view> value = build_time_view(context, inner, scratch)) {
          out += *value;
        } else {
          report_no_value(context, inner, node);
          out += em_dash;
        }
      });
  return out;
}

std::string html_node_text(HtmlContext& context, const Node& node) {
  std::string scratch;
  const std::string_view text = html_node_text_view(context, node, scratch);
  // Equal pointers mean the text was made in `scratch`, which can be moved out; otherwise it is
  // borrowed from the node and has to be copied.
  return text.data() == scratch.data() ? std::move(scratch) : std::string(text);
}

std::string_view html_node_text_view(HtmlContext& context, const Node& node, std::string& scratch) {
  const auto render = [&](std::string_view text) -> std::string_view {
    // A text without holes is itself: it is lent, not copied.
    if (text.find('{') == std::string_view::npos) {
      if (context.budget != nullptr && !context.text_fits(text.size())) return {};
      return text;
    }
    scratch = render_static_text(context, text, node);
    return scratch;
  };
  // The node's own text wins even when it is empty; the arguments are then not looked at.
  if (node.text) return render(*node.text);
  for (const Arg& arg : node.args) {
    if (arg.kind == Arg::Kind::Literal) return render(arg.text);
    if (arg.kind == Arg::Kind::Binding) {
      // The braces are put back so that a bound argument is resolved, measured and warned about
      // like a hole in text.
      scratch = render_static_text(context, "{" + arg.text + "}", node);
      return scratch;
    }
  }
  return {};
}

std::optional<std::string> literal_text(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Str:
    case Value::Kind::Word:
    case Value::Kind::Binding:
      // For a binding this is its source, such as `photo.url`, not its value; html_attr_value
      // handles that kind before it gets here.
      return std::string(value.text);
    case Value::Kind::Number:
      return number_text(value.number);
    case Value::Kind::Bool:
      return std::string(value.boolean ? "true" : "false");
    case Value::Kind::Flag:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> prop_text(std::span<const Attr> attrs, std::string_view name) {
  const Attr* attr = first_attr(attrs, name);
  // A missing attribute and a bare flag both end as nullopt, so callers can't tell them apart.
  if (attr == nullptr) return std::nullopt;
  return literal_text(attr->value);
}

std::optional<std::string> accessible_label(std::span<const Attr> attrs) {
  // A bare `aria` flag has no text and falls through to the placeholder, but an empty string
  // counts as a text and is returned.
  if (std::optional<std::string> aria = prop_text(attrs, "aria")) return aria;
  return prop_text(attrs, "placeholder");
}

std::vector<std::string> link_targets(std::span<const Arg> args) {
  std::vector<std::string> out;
  for (const Arg& arg : args) {
    // Routes already carry their slash in the text, whereas an anchor's `#` has to be added back.
    if (arg.kind == Arg::Kind::Route) out.emplace_back(arg.text);
    if (arg.kind == Arg::Kind::Anchor) out.push_back("#" + arg.text);
  }
  return out;
}

std::vector<std::string> html_text_parts(std::span<const Arg> args) {
  std::vector<std::string> out;
  for (const Arg& arg : args) {
    if (arg.kind == Arg::Kind::Literal) out.emplace_back(arg.text);
    if (arg.kind == Arg::Kind::Binding) out.push_back("{" + arg.text + "}");
  }
  return out;
}

std::optional<std::string> html_attr_value(HtmlContext& context, const Node& node,
                                           std::string_view name) {
  const Attr* attr = first_attr(node.attrs, name);
  if (attr == nullptr) return std::nullopt;
  if (attr->value.kind != Value::Kind::Binding) return literal_text(attr->value);
  const std::string_view source = attr->value.text;
  if (std::optional<std::string> value = build_time_value(context, source)) {
    return value;
  }
  // The warning is the only trace of the dropped value, since nullopt reads the same as an
  // attribute that was not there.
  report_no_value(context, source, node);
  return std::nullopt;
}

std::optional<std::string> html_accessible_label(HtmlContext& context, const Node& node) {
  // A bound `aria` without a value leaves its warning and then falls back to the placeholder,
  // which may add a second one.
  if (std::optional<std::string> aria = html_attr_value(context, node, "aria")) return aria;
  return html_attr_value(context, node, "placeholder");
}

std::optional<std::string> written_label(HtmlContext& context, const Node& node) {
  const bool field = node.tag == "input" || node.tag == "select";
  if (!field) {
    // Kept optional so that a literal rendered as an empty string still counts as a label and
    // stops the fallback to the node's text. `"Save" "all"` gives "Save all"; bindings are
    // skipped.
    std::optional<std::string> joined;
    for (const Arg& arg : node.args) {
      if (arg.kind != Arg::Kind::Literal) continue;
      std::string part = render_static_text(context, arg.text, node);
      if (joined) {
        *joined += ' ';
        *joined += part;
      } else {
        joined = std::move(part);
      }
    }
    if (joined) return joined;
  }
  if (node.text) return render_static_text(context, *node.text, node);
  return std::nullopt;
}

}  // namespace vell
