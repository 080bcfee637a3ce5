// The document walk and element lines.
#include "parser/lib.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>

#include "parser/context.h"
#include "parser/directives.h"
#include "syntax/unicode.h"

namespace vell {

namespace {

constexpr std::string_view orphan_help = "this line is indented but has no parent element above it";
constexpr std::string_view no_page_message = "file has no `page` directive";
constexpr std::string_view no_page_help =
    "start the file with `page <Name>` so the compiler can name the output";
constexpr std::string_view no_tag_message = "expected a tag name at the start of the line";
constexpr std::string_view no_tag_help = "lines start with a tag, e.g. `card`, `btn`, `p`";
constexpr std::string_view verbatim_help =
    "nothing the compiler guarantees applies inside, and the browser runtime will not "
    "execute it: a document may come from an untrusted agent";
constexpr std::string_view sibling_help = "use a consistent 2-space step per nesting level";
constexpr std::string_view dropped_attr_help = "unknown attributes are dropped by the code generator";
constexpr std::string_view missing_value_help =
    "e.g. `placeholder=\"Add a task…\"` or `disabled={!count}`";
constexpr std::string_view swallowed_help =
    "`>` consumes the rest of the line — put modifiers before it";
constexpr std::string_view action_construct = "an action";
constexpr std::string_view action_reason = "`>` runs code on an event";
constexpr std::string_view js_construct = "js";
constexpr std::string_view js_reason = "a `js` block is arbitrary code";

std::string orphan_message(size_t lines) {
  if (lines == 1) return "unexpected indentation";
  return "unexpected indentation, and the " + std::to_string(lines) + " lines it contains";
}

constexpr std::string_view too_deep_help =
    "flatten the structure: lines nested this deep are left out of the page";

std::string too_deep_message(size_t lines) {
  std::string message = "nested more than " + std::to_string(max_nesting) + " elements deep";
  if (lines > 1) message += ", and the " + std::to_string(lines - 1) + " lines under it";
  return message;
}

std::string verbatim_message(std::string_view tag, size_t lines) {
  return quoted("`", tag, "` block: ") + std::to_string(lines) +
         " line(s) emitted verbatim and not checked";
}

std::string sibling_message(size_t indent, size_t sibling_indent) {
  return "child is indented " + std::to_string(indent) + " spaces but its siblings use " +
         std::to_string(sibling_indent);
}

std::string dropped_attr_message(std::string_view tag, std::string_view name) {
  return quoted("`", tag, "` does not accept the attribute `") + std::string(name) + "`";
}

std::string missing_value_message(std::string_view name) {
  return quoted("expected a value after `", name, "=`");
}

std::string unknown_modifier_message(std::string_view word) {
  return quoted("`", word, "` is not a known modifier");
}

std::string swallowed_message(std::string_view word) {
  return quoted("modifier `", word, "` appears after the action and was swallowed by it");
}

DiagnosticText unknown_tag_message(std::string_view tag, TextPool* texts = nullptr) {
  return DiagnosticText::joined(texts, {"unknown tag `", tag, "`"});
}

DiagnosticText html_help(std::string_view tag, std::string_view hint) {
  return DiagnosticText::joined({"`", tag, "` is HTML; ", hint});
}

bool is_word(const Token& token) { return token.kind == TokenKind::Word; }

bool is_attr_name(std::span<const Token> tokens, size_t i) {
  return is_word(tokens[i]) && i + 1 < tokens.size() && tokens[i + 1].kind == TokenKind::Equals;
}

// The line's text from `token` on: content and prose are kept verbatim.
std::optional<Text> rest_of_line(ParseContext& context, const Line& line, const Token& token) {
  size_t offset = token.span.start > line.start ? token.span.start - line.start : 0;
  if (offset > line.text.size()) return std::nullopt;
  std::string_view rest = unicode::trim_end(std::string_view(line.text).substr(offset));
  if (rest.empty()) return std::nullopt;
  return context.text(rest);
}

// A text tag's line is prose unless it sets an attribute the tag takes.
bool is_prose(const ParseContext& context, std::string_view tag, std::span<const Token> tokens) {
  for (size_t i = 1; i < tokens.size(); ++i) {
    if (is_attr_name(tokens, i) && tag_allows_attr(context, tag, tokens[i].text)) return false;
  }
  return true;
}

void add_action(ParseContext& context, const Line& line, const Token& action) {
  require_app_level(context, action_construct, action_reason, line_span(line));
  context.building.actions.push_back(context.text(action.text));
}

// Prose and content keep a `>action` in their text; the line's action is still recorded.
void take_first_action(ParseContext& context, const Line& line) {
  for (const Token& token : line.tokens) {
    if (token.kind == TokenKind::Action) {
      add_action(context, line, token);
      return;
    }
  }
}

// The modifier a `>` swallowed as the last word of its action, if any.
std::optional<std::string_view> swallowed_modifier(std::string_view action) {
  size_t space = action.rfind(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::string_view last = action.substr(space + 1);
  if (!is_modifier(last)) return std::nullopt;
  // `>status = loading` assigns a state value that merely reads like a modifier.
  std::string_view before = action.substr(0, space);
  size_t end = before.find_last_not_of(' ');
  if (end != std::string_view::npos) {
    before = before.substr(0, end + 1);
    size_t gap = before.rfind(' ');
    std::string_view piece = gap == std::string_view::npos ? before : before.substr(gap + 1);
    if (piece == "=") return std::nullopt;
  }
  return last;
}

// Adds an argument of the line being read: into its node's own block when
// parse_tail made one for it and it has room, else into the scratch list.
[[gnu::always_inline]] inline void add_arg(ParseContext& context, Arg&& arg) {
  NodeLists& built = context.building;
  if (built.args_into != built.args_end) [[unlikely]] {
    *built.args_into++ = std::move(arg);
    return;
  }
  built.args.push_back(std::move(arg));
}

void parse_word(ParseContext& context, const Token& token) {
  const std::string_view word = token.text;
  if (is_modifier(word)) {
    add_arg(context, Arg{Arg::Kind::Modifier, context.text(word), {}});
    return;
  }
  // Capitalised words and dotted paths are content, never misspelt modifiers.
  if (!word.empty() && unicode::is_lowercase(unicode::decode(word, 0).cp) &&
      word.find('.') == std::string_view::npos) {
    if (auto modifier = suggest_modifier(word)) {
      Diagnostic diagnostic = parser_error(Code::VELL0031, unknown_modifier_message(word), token.span);
      diagnostic.severity = Severity::Warning;
      diagnostic.help = did_you_mean_help(*modifier);
      diagnostic.suggestion = std::string(*modifier);
      context.diagnostics.push_back(std::move(diagnostic));
    }
  }
  add_arg(context, Arg{Arg::Kind::Literal, context.text(word), {}});
}

// Reads `name=value` at tokens[i]; false when nothing follows the `=` and the walk must end.
bool parse_attr(ParseContext& context, std::string_view tag, std::span<const Token> tokens, size_t i) {
  const Token& name = tokens[i];
  if (!tag_allows_attr(context, tag, name.text)) {
    Diagnostic diagnostic =
        parser_error(Code::VELL0032, dropped_attr_message(tag, name.text), name.span);
    diagnostic.severity = Severity::Warning;
    diagnostic.help = DiagnosticText::fixed(dropped_attr_help);
    context.diagnostics.push_back(std::move(diagnostic));
  }
  if (i + 2 >= tokens.size()) {
    context.diagnostics.push_back(with_fixed_help(
        parser_error(Code::VELL0021, missing_value_message(name.text), name.span),
        missing_value_help));
    return false;
  }
  const Token& value = tokens[i + 2];
  Span span = name.span;
  span.start = std::min(name.span.start, value.span.start);
  span.end = std::max(name.span.end, value.span.end);
  context.building.attrs.push_back(Attr{context.text(name.text), token_value(value, context.texts, context.lists), span});
  return true;
}

// Lines deeper than `indent`, with their depth below the first of them kept as spaces.
List<Text> take_verbatim_lines(ParseContext& context, size_t indent) {
  if (!context.deeper_than(indent)) return {};
  std::vector<Text>& out = context.building.lines;
  size_t base = context.line().indent;
  while (context.deeper_than(indent)) {
    const Line& line = context.line();
    if (line.indent > base) {
      const std::string depth(line.indent - base, ' ');
      out.push_back(context.texts.keep_joined({depth, line.text}));
    } else {
      out.push_back(context.text(line.text));
    }
    ++context.cursor;
  }
  return take_list(out, context.lists);
}

Node parse_verbatim(ParseContext& context, const Line& line) {
  std::span<const Token> tokens = line.tokens;
  const std::string_view tag = tokens[0].text;
  if (tag == "js") require_app_level(context, js_construct, js_reason, line_span(line));
  Node node;
  node.tag = context.text(tag);
  node.span = line_span(line);
  if (tokens.size() > 1) {
    TokenKind kind = tokens[1].kind;
    if (kind == TokenKind::Word || kind == TokenKind::Number || kind == TokenKind::Str) {
      node.args = {Arg{Arg::Kind::Literal, context.text(tokens[1].text), {}}};
    }
  }
  node.lines = take_verbatim_lines(context, line.indent);
  Diagnostic diagnostic = diag_owned(Code::VELL0090, verbatim_message(tag, node.lines.size()), node.span);
  diagnostic.severity = Severity::Note;
  diagnostic.help = DiagnosticText::fixed(verbatim_help);
  context.diagnostics.push_back(std::move(diagnostic));
  return node;
}

// Kept out of line: most pages have no unknown tag, and the element
// parser's loop is tighter without this.
[[gnu::cold]] void report_unknown_tag(ParseContext& context, const Token& tag) {
  // Texts made once each, in their own room: a page of unknown tags
  // reports every one.
  TextPool& texts = context.finding_texts;
  Diagnostic diagnostic = diag_text(Code::VELL0030, unknown_tag_message(tag.text, &texts), tag.span);
  if (!context.near_tags) context.near_tags.emplace(*context.registry);
  if (auto suggested = context.near_tags->suggest(tag.text)) {
    if (auto hint = html_hint(tag.text)) {
      diagnostic.help = html_help(tag.text, *hint);
    } else {
      diagnostic.help = did_you_mean_help(*suggested, &texts);
    }
    diagnostic.suggestion = DiagnosticText(&texts, *suggested);
  } else {
    add_registry_hint(diagnostic);
  }
  context.diagnostics.push_back(std::move(diagnostic));
}

Kind tag_kind(ParseContext& context, const Token& tag) {
  if (const ComponentDef* def = tag_def(context, tag.text)) return def->kind;
  if (context.def_names.count(tag.text)) return Kind::Container;
  report_unknown_tag(context, tag);
  return Kind::Container;
}

// One element line, without its children: those are left to the caller, which
// walks them with an explicit stack so that deep indentation cannot exhaust
// the call stack. The node is built in the caller's `node`, which stays
// untouched when the line has no tag word.
struct Opened {
  bool made = false;
  size_t indent = 0;
  bool has_children = false;
};

Opened open_element(ParseContext& context, Node& node) {
  const Line& line = context.line();
  ++context.cursor;
  Opened opened;
  opened.indent = line.indent;
  std::span<const Token> tokens = line.tokens;
  if (tokens.empty() || !is_word(tokens[0])) {
    Span span = tokens.empty() ? line_span(line) : tokens[0].span;
    context.diagnostics.push_back(
        with_fixed_help(parser_error(Code::VELL0020, no_tag_message, span), no_tag_help));
    while (context.deeper_than(line.indent)) ++context.cursor;
    return opened;
  }
  opened.made = true;
  const std::string_view tag = tokens[0].text;
  // By length first: most tags are none of these four.
  const auto is = [tag](std::string_view word) { return tag.size() == word.size() && tag == word; };
  if (is("raw") || is("js")) {
    node = parse_verbatim(context, line);
    return opened;
  }
  Kind kind = tag_kind(context, tokens[0]);
  node.tag = context.text(tag);
  node.span = line_span(line);
  parse_tail(context, node, line, kind);
  if (is("faq") || is("tier")) {
    node.lines = take_verbatim_lines(context, line.indent);
  } else {
    opened.has_children = true;
  }
  return opened;
}

void check_sibling_indent(ParseContext& context, OpenElement& parent) {
  const Line& child = context.line();
  if (!parent.sibling_indent) {
    parent.sibling_indent = child.indent;
  } else if (child.indent != *parent.sibling_indent) {
    Diagnostic diagnostic = diag_owned(
        Code::VELL0010, sibling_message(child.indent, *parent.sibling_indent), line_span(child));
    diagnostic.severity = Severity::Warning;
    diagnostic.help = DiagnosticText::fixed(sibling_help);
    context.diagnostics.push_back(std::move(diagnostic));
  }
}

// An indented run without a parent element is reported once and not parsed.
void skip_orphan_run(ParseContext& context) {
  const Line& first = context.line();
  size_t count = 0;
  while (!context.at_end() && context.line().indent != 0) {
    ++context.cursor;
    ++count;
  }
  context.diagnostics.push_back(
      with_fixed_help(diag_owned(Code::VELL0011, orphan_message(count), line_span(first)), orphan_help));
}

// The lines under an element at the deepest nesting are reported once and
// not parsed: nothing downstream then meets a deeper tree than the limit.
void skip_too_deep(ParseContext& context, size_t indent) {
  const Line& first = context.line();
  size_t count = 0;
  while (context.deeper_than(indent)) {
    ++context.cursor;
    ++count;
  }
  context.diagnostics.push_back(
      with_fixed_help(diag_owned(Code::VELL0011, too_deep_message(count), line_span(first)), too_deep_help));
}

// Number tokens are digits and dots; a run with one dot at most is a decimal.
std::optional<double> decimal_number(std::string_view text) {
  size_t dots = 0;
  bool whole_part_nonzero = false;
  for (char c : text) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return std::nullopt;
    } else if (dots == 0 && c != '0') {
      whole_part_nonzero = true;
    }
  }
  if (dots > 1 || text.empty()) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) {
    // The nearest double of a run too long to represent.
    return whole_part_nonzero ? std::numeric_limits<double>::infinity() : 0.0;
  }
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The room, in bytes, that a list of the lexer or of the element walk keeps
// from one piece for the next: far more than a usual piece asks for.
constexpr size_t kept_room = 256 * 1024;

// The same for the lists of the element walk, each empty between trees.
void drop_room(ParseContext& context, size_t room) {
  context.done.drop_room(room);
  drop_room(context.open, room);
  drop_room(context.building.args, room);
  drop_room(context.building.attrs, room);
  drop_room(context.building.actions, room);
  drop_room(context.building.lines, room);
}

}  // namespace

namespace {

// parse_tail's walk, into the context's lists for the line.
void parse_tail_lists(ParseContext& context, Node& node, const Line& line, Kind kind) {
  std::span<const Token> tokens = line.tokens;
  if (kind == Kind::Text && is_prose(context, node.tag, tokens)) {
    if (tokens.size() >= 2) node.text = rest_of_line(context, line, tokens[1]);
    take_first_action(context, line);
    return;
  }
  for (size_t i = 1; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    switch (token.kind) {
      case TokenKind::Word:
        if (is_attr_name(tokens, i)) {
          if (!parse_attr(context, node.tag, tokens, i)) return;
          i += 2;
        } else {
          parse_word(context, token);
        }
        break;
      case TokenKind::Number:
      case TokenKind::Str:
        add_arg(context, Arg{Arg::Kind::Literal, context.text(token.text), {}});
        break;
      case TokenKind::Binding: {
        // The expression borrows its texts, so it is read from the document's
        // text, not from the lexer's stretch of lines, which is given back.
        const Text text = context.text(token.text);
        add_arg(context, Arg{Arg::Kind::Binding, text, ExprBox(parse_expr(text), context.lists)});
        break;
      }
      case TokenKind::Anchor:
        add_arg(context, Arg{Arg::Kind::Anchor, context.text(token.text), {}});
        break;
      case TokenKind::Route:
        add_arg(context, Arg{Arg::Kind::Route, context.text(token.text), {}});
        break;
      case TokenKind::Equals:
      case TokenKind::Colon:
      case TokenKind::Comma:
        break;
      case TokenKind::Action:
        if (auto word = swallowed_modifier(token.text)) {
          context.diagnostics.push_back(
              with_fixed_help(parser_error(Code::VELL0022, swallowed_message(*word), token.span),
                        swallowed_help));
        }
        add_action(context, line, token);
        break;
      case TokenKind::Pipe:
        if (i + 1 >= tokens.size()) return;
        node.text = rest_of_line(context, line, tokens[i + 1]);
        take_first_action(context, line);
        return;
    }
  }
}

}  // namespace

namespace {

// A line with fewer tokens builds its arguments in the scratch list.
constexpr size_t args_in_place = 1024;

// How many arguments parse_tail_lists makes of the tokens after the tag,
// walking them as it does: a word, literal, binding, anchor or route each
// make one, an attribute none, and a `|` ends them.
size_t arg_count(std::span<const Token> tokens) {
  size_t count = 0;
  for (size_t i = 1; i < tokens.size(); ++i) {
    switch (tokens[i].kind) {
      case TokenKind::Word:
        if (is_attr_name(tokens, i)) {
          if (i + 2 >= tokens.size()) return count;
          i += 2;
        } else {
          ++count;
        }
        break;
      case TokenKind::Number:
      case TokenKind::Str:
      case TokenKind::Binding:
      case TokenKind::Anchor:
      case TokenKind::Route:
        ++count;
        break;
      case TokenKind::Pipe:
        return count;
      case TokenKind::Equals:
      case TokenKind::Colon:
      case TokenKind::Comma:
      case TokenKind::Action:
        break;
    }
  }
  return count;
}

// parse_tail's walk for a line of thousands of arguments: they are made in
// the node's own block, counted first, rather than in the scratch list and
// then copied, as the two copies beside the line's tokens were most of such
// a page's peak. False, with nothing done, for a line of fewer, and for a
// text tag's line, mostly prose with no arguments, which the scratch list
// serves when it is not.
[[gnu::cold, gnu::noinline]] bool parse_long_tail(ParseContext& context, Node& node, const Line& line, Kind kind) {
  const std::span<const Token> tokens = line.tokens;
  if (kind == Kind::Text) return false;
  const size_t count = arg_count(tokens);
  if (count < args_in_place) return false;
  NodeLists& built = context.building;
  List<Arg> args = List<Arg>::with_size(count, context.lists);
  built.args_into = args.begin();
  built.args_end = args.end();
  parse_tail_lists(context, node, line, kind);
  const size_t made = static_cast<size_t>(built.args_into - args.begin());
  built.args_into = built.args_end = nullptr;
  if (made == count && built.args.empty()) {
    node.args = std::move(args);
  } else {
    // Never met while the count walks the tokens as the parse does; kept so
    // that a count that strayed cannot lose or invent an argument.
    std::vector<Arg>& all = built.args;
    all.insert(all.begin(), std::make_move_iterator(args.begin()),
               std::make_move_iterator(args.begin() + static_cast<std::ptrdiff_t>(made)));
    node.args = take_list(all, context.lists);
  }
  node.attrs = take_list(built.attrs, context.lists);
  node.actions = take_list(built.actions, context.lists);
  return true;
}

}  // namespace

void parse_tail(ParseContext& context, Node& node, const Line& line, Kind kind) {
  if (line.tokens.size() > args_in_place && parse_long_tail(context, node, line, kind)) return;
  parse_tail_lists(context, node, line, kind);
  NodeLists& built = context.building;
  node.args = take_list(built.args, context.lists);
  node.attrs = take_list(built.attrs, context.lists);
  node.actions = take_list(built.actions, context.lists);
}

bool parse_element(ParseContext& context, std::vector<Node>& into) {
  Node& root = into.emplace_back();
  const Opened opened = open_element(context, root);
  if (!opened.made) {
    into.pop_back();
    return false;
  }
  // Most elements have no child lines: they stay where they were built.
  if (!opened.has_children || !context.deeper_than(opened.indent)) return true;
  // Finished children wait in one list, in order, until their parent closes
  // and takes them in one exactly sized move: growing each parent's list
  // while its children arrive moved every node several times.
  DoneList& done = context.done;
  std::vector<OpenElement>& open = context.open;
  open.push_back(OpenElement{std::move(root), opened.indent, std::nullopt, done.size()});
  into.pop_back();
  for (;;) {
    // Between two lines nothing refers to the lines read: a long element's
    // stretches go as its lines are read.
    context.done_reading();
    OpenElement& parent = open.back();
    if (context.deeper_than(parent.indent)) {
      if (open.size() >= max_nesting) {
        skip_too_deep(context, parent.indent);
        continue;
      }
      check_sibling_indent(context, parent);
      Node& child = done.emplace_back();
      const Opened line = open_element(context, child);
      if (!line.made) {
        done.pop_back();
      } else if (line.has_children && context.deeper_than(line.indent)) {
        open.push_back(OpenElement{std::move(child), line.indent, std::nullopt, done.size() - 1});
        done.pop_back();
      }
      continue;
    }
    parent.node.children = done.take_from(parent.first_child, context.lists);
    if (open.size() == 1) {
      into.push_back(std::move(parent.node));
      open.pop_back();
      return true;
    }
    done.push_back(std::move(parent.node));
    open.pop_back();
  }
}

Value token_value(const Token& token, TextArena& texts, ListArena* lists) {
  Value value;
  switch (token.kind) {
    case TokenKind::Word:
      if (token.text == "true" || token.text == "false") {
        value.kind = Value::Kind::Bool;
        value.boolean = token.text == "true";
      } else {
        value.kind = Value::Kind::Word;
        value.text = texts.text(token.text);
      }
      break;
    case TokenKind::Number:
      if (auto number = decimal_number(token.text)) {
        value.kind = Value::Kind::Number;
        value.number = *number;
      } else {
        value.kind = Value::Kind::Word;
        value.text = texts.text(token.text);
      }
      break;
    case TokenKind::Str:
      value.kind = Value::Kind::Str;
      value.text = texts.text(token.text);
      break;
    case TokenKind::Binding:
      value.kind = Value::Kind::Binding;
      value.text = texts.text(token.text);
      value.expr = ExprBox(parse_expr(value.text), lists);
      break;
    case TokenKind::Anchor:
      value.kind = Value::Kind::Word;
      value.text = texts.keep_joined({"#", token.text});
      break;
    case TokenKind::Route:
      value.kind = Value::Kind::Word;
      value.text = texts.text(token.text);
      break;
    case TokenKind::Action:
    case TokenKind::Pipe:
    case TokenKind::Equals:
    case TokenKind::Colon:
    case TokenKind::Comma:
      value.kind = Value::Kind::Flag;
      break;
  }
  return value;
}


ParseResult parse(std::string_view source, const Registry& registry) {
  ParseResult result;
  // The result outlives the caller's text, so its views borrow a copy.
  const std::string_view kept = result.document.texts->keep_source(source);
  parse_into(kept, registry, result.document, result.diagnostics, {});
  return result;
}

void parse_into(std::string_view source, const Registry& registry, Document& document,
                DiagnosticList& diagnostics, const TreesParsed& parsed) {
  document.level = registry.level;
  // A copy kept by parse is borrowed again here, which changes nothing.
  document.texts->borrow_source(source);
  ParseContext context(document);
  context.registry = &registry;
  const TagIndex tags(registry);
  context.tags = &tags;
  // The source is lexed and parsed a piece at a time, so that a long page's
  // lines are parsed while still in cache and never all held at once. The
  // lexer's findings still come first, as if it had run over the whole page.
  // Pieces are short: the lines and tokens of one are held beside the whole
  // tree, and a longer piece raised a long page's peak more than it spared.
  // A piece that is long all the same, one construct of thousands of lines,
  // is lexed a stretch at a time as it is read.
  DiagnosticList lexed_found;
  LexState lex_state;
  // Whether an Error is among the findings so far, each looked at once.
  bool error_found = false;
  size_t lexed_seen = 0;
  size_t parsed_seen = 0;
  const auto look = [&](const DiagnosticList& found, size_t& seen) {
    for (; seen < found.size() && !error_found; ++seen) error_found = found[seen].severity == Severity::Error;
  };
  for (size_t from = 0;;) {
    // Each piece begins with a line at the margin: the parser meets it at
    // the top level.
    const size_t to = lex_piece_end(source, from, 4 * 1024);
    context.lines.start(source, from, to, &lex_state, &lexed_found);
    context.cursor = 0;
    // The done list holds a node a line at most: sized so once a piece, an
    // element of thousands of children never regrows it, each time copying
    // every finished node and touching as much fresh memory again.
    // A piece longer than its first stretch is counted by its line feeds; a
    // line that is not blank holds a byte and its line feed.
    const size_t most_lines = context.lines.all_lexed()
                                  ? context.lines.lexed()
                                  : std::min(1 + line_feeds(source.substr(from, to - from)), (to - from) / 2 + 1);
    if (context.done.capacity() < most_lines) context.done.reserve(most_lines);
    const size_t first_tree = document.nodes.size();
    while (!context.at_end()) {
      if (context.line().indent != 0) {
        skip_orphan_run(context);
      } else if (!parse_directive(context)) {
        parse_element(context, document.nodes);
      }
      context.done_reading();
    }
    look(lexed_found, lexed_seen);
    look(context.diagnostics, parsed_seen);
    const bool last = to >= source.size();
    if (last) {
      // Nothing read after the last piece needs its lines, tokens or the
      // walk's lists: their room goes before the trees are handed on, not
      // after.
      context.lines.clear(0);
      drop_room(context, 0);
    } else {
      // A piece far longer than most (one element of thousands of lines,
      // a line of thousands of words) would otherwise hold its room through
      // every later piece and the stages the trees are handed to.
      context.lines.clear(kept_room);
      drop_room(context, kept_room);
    }
    if (parsed) parsed(document, first_tree, error_found);
    if (last) break;
    from = to;
  }
  if (diagnostics.empty() && lexed_found.empty()) {
    // The usual case: the parser's own list becomes the whole, without a
    // second one as long held beside it while it is copied.
    diagnostics = std::move(context.diagnostics);
  } else if (diagnostics.empty()) {
    // The lexer's findings lead, so their list becomes the whole and the
    // parser's are added to it (and room for the missing page's warning).
    diagnostics = std::move(lexed_found);
    diagnostics.reserve(diagnostics.size() + context.diagnostics.size() + 1);
    diagnostics.insert(diagnostics.end(), std::make_move_iterator(context.diagnostics.begin()),
                       std::make_move_iterator(context.diagnostics.end()));
  } else {
    diagnostics.reserve(diagnostics.size() + lexed_found.size() + context.diagnostics.size() + 1);
    for (DiagnosticList* found : {&lexed_found, &context.diagnostics}) {
      diagnostics.insert(diagnostics.end(), std::make_move_iterator(found->begin()),
                         std::make_move_iterator(found->end()));
    }
  }
  if (!document.page) {
    Diagnostic diagnostic = with_fixed_help(parser_error(Code::VELL0041, no_page_message, Span{0, 0, 1, 1}),
                                      no_page_help);
    diagnostic.severity = Severity::Warning;
    diagnostics.push_back(std::move(diagnostic));
  }
}

bool declarations_lead(std::string_view source) {
  bool element_seen = false;
  for (size_t at = 0; at < source.size();) {
    const size_t newline = source.find('\n', at);
    const size_t end = newline == std::string_view::npos ? source.size() : newline;
    // What the lexer keeps of the line: no indentation, no trailing space.
    std::string_view line = source.substr(at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    // A byte loop: find_first_not_of searches its set once per byte.
    size_t content = 0;
    while (content < line.size() && (line[content] == ' ' || line[content] == '\t')) ++content;
    if (content == line.size()) continue;
    // Conservative: a block line reading `js…` costs only the slower path.
    if (line.substr(content).starts_with("js")) return false;
    line = unicode::trim_end(line);
    if (content > 0 || line.empty() || line.starts_with("//")) continue;
    // A line at the margin is an element or a directive by its first word; a
    // line whose first byte yields no word may still reach a directive's
    // word after it, so it counts as both.
    const unsigned char first = static_cast<unsigned char>(line[0]);
    const bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    bool directive = !letter;
    bool element = !letter;
    if (letter) {
      size_t word_end = 0;
      while (word_end < line.size() && is_word_byte(line[word_end])) ++word_end;
      const std::string_view word = line.substr(0, word_end);
      directive = is_directive_word(word);
      element = !directive;
    }
    if (directive && element_seen) return false;
    element_seen = element_seen || element;
  }
  return true;
}

}  // namespace vell
