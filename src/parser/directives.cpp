// Directive lines: each appends its record to the document, whatever it reports.
#include "parser/directives.h"

#include <string>
#include <utility>

#include "parser/lib.h"
#include "syntax/unicode.h"

namespace vell {

namespace {

constexpr std::string_view effect_construct = "on";
constexpr std::string_view effect_reason = "an effect runs code when something changes";
constexpr std::string_view no_trigger_message = "`on` needs a trigger";
constexpr std::string_view no_trigger_help = "`on mount >tasks.list`, or `on {filter} >tasks.list`";
constexpr std::string_view bad_trigger_help = "the trigger is `mount`, or a binding like `on {filter}`";
constexpr std::string_view no_effect_action_message = "this effect has no action to run";
constexpr std::string_view no_effect_action_help =
    "add `>` and what should happen: `on mount >tasks.list`";
constexpr std::string_view registry_def_help =
    "choose another name; a `def` may add a tag but not redefine one";
constexpr std::string_view empty_def_help = "indent the elements the component should produce";
constexpr std::string_view dir_help = "text direction has exactly two values";
constexpr std::string_view page_keys_help = "`page` accepts `title`, `description`, `lang` and `dir`";
constexpr std::string_view resource_construct = "data";
constexpr std::string_view resource_reason = "a resource declares a network request";
constexpr std::string_view method_help = "one of: GET, POST, PUT, PATCH, DELETE, HEAD";
constexpr std::string_view no_method_help = "e.g. `add POST /api/tasks {title} optimistic:prepend`";
constexpr std::string_view state_reason = "mutable state needs a runtime";
constexpr std::string_view state_value_message = "expected a value after `=`";
constexpr std::string_view state_value_help = "e.g. `state count=0` or `state draft=\"\"`";

std::string bad_trigger_message(std::string_view word) { return quoted("`on ", word, "` is not a trigger"); }
std::string registry_def_message(std::string_view name) {
  return quoted("`", name, "` is already a component in the registry");
}
std::string repeated_def_message(std::string_view name) {
  return quoted("`", name, "` is defined more than once");
}
std::string empty_def_message(std::string_view name) {
  return quoted("`def ", name, "` has no body, so every call to it would expand to nothing");
}
std::string dir_message(std::string_view value) {
  return quoted("`dir` must be `ltr` or `rtl`, not `", value, "`");
}
std::string page_key_message(std::string_view key) {
  return quoted("`page` does not accept the attribute `", key, "`");
}
std::string method_message(std::string_view word) { return quoted("`", word, "` is not an HTTP method"); }
std::string no_method_message(std::string_view name) {
  return quoted("mutation `", name, "` has no HTTP method");
}
std::string repeated_state_message(std::string_view name) {
  return quoted("state `", name, "` is declared more than once");
}

// The token kinds that can stand as a name or a value. Routes, bindings, actions and punctuation
// cannot, and plain_text gives an empty result for them.
bool has_plain_text(const Token& token) {
  return token.kind == TokenKind::Word || token.kind == TokenKind::Number ||
         token.kind == TokenKind::Str;
}

// A name or value: the text of a word, number or string; empty for anything else.
std::string plain_text(std::span<const Token> tokens, size_t i) {
  if (i >= tokens.size() || !has_plain_text(tokens[i])) return {};
  return std::string(tokens[i].text);
}
// The same as a text of the document, a view of the page where it can be.
Text plain_text(std::span<const Token> tokens, size_t i, TextArena& texts) {
  if (i >= tokens.size() || !has_plain_text(tokens[i])) return {};
  return texts.text(tokens[i].text);
}

// Tests the bound before the kind, so callers may ask about a token past the end: a lone `on` has
// no token 1 and simply matches nothing.
bool is_kind(std::span<const Token> tokens, size_t i, TokenKind kind) {
  return i < tokens.size() && tokens[i].kind == kind;
}

Diagnostic with_severity(Diagnostic diagnostic, Severity severity) {
  diagnostic.severity = severity;
  return diagnostic;
}

// Every capitalised word of three letters or more reads as a method attempt.
bool looks_like_method(std::string_view word) {
  // The real methods pass this test too, so a caller has to ask http_method first. `FETCH` counts
  // as an attempt, while `Fetch` and `GO` do not.
  if (word.size() < 3) return false;
  for (char c : word) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

// Trigger and action are checked separately, so one line can get a finding for each. The effect is
// added to the document only when the trigger is usable and there is at least one action.
void parse_effect(ParseContext& context, const Line& line) {
  const Span span = line_span(line);
  require_app_level(context, effect_construct, effect_reason, span);
  std::span<const Token> tokens = line.tokens;
  // Kept apart from `trigger` because `on mount` is usable and yet leaves `trigger` empty; an
  // empty optional in the record therefore means mount.
  bool usable = false;
  std::optional<std::string> trigger;
  if (is_kind(tokens, 1, TokenKind::Word)) {
    if (tokens[1].text == "mount") {
      usable = true;
    } else {
      context.diagnostics.push_back(with_fixed_help(
          diag_owned(Code::VELL0098, bad_trigger_message(tokens[1].text), span), bad_trigger_help));
    }
  } else if (is_kind(tokens, 1, TokenKind::Binding)) {
    usable = true;
    trigger = std::string(unicode::trim(tokens[1].text));
  } else {
    context.diagnostics.push_back(
        with_fixed_help(diag_fixed(Code::VELL0098, no_trigger_message, span), no_trigger_help));
  }
  std::vector<Text> actions;
  // Starts at the first token, so in `on >load()` the action is still found and only the missing
  // trigger is reported.
  for (const Token& token : tokens) {
    if (token.kind == TokenKind::Action) actions.push_back(context.text(token.text));
  }
  if (actions.empty()) {
    context.diagnostics.push_back(with_fixed_help(
        diag_fixed(Code::VELL0098, no_effect_action_message, span), no_effect_action_help));
    return;
  }
  if (usable) context.document.effects.push_back(Effect{std::move(trigger), std::move(actions), span});
}

// Reads the name and parameters from the def line, then every deeper line as its body. A name
// clash or an empty body is reported, but the def is still appended.
void parse_def(ParseContext& context, const Line& line) {
  const Span span = line_span(line);
  std::span<const Token> tokens = line.tokens;
  Def def;
  def.name = plain_text(tokens, 1);
  // Parameters are the words from the third token on; tokens of other kinds among them are
  // skipped.
  for (size_t i = 2; i < tokens.size(); ++i) {
    if (tokens[i].kind == TokenKind::Word) def.params.emplace_back(tokens[i].text);
  }
  // A registry name never enters `def_names`, so defining it twice gives the registry finding both
  // times. For other names the insert both tests for a repeat and records the name.
  if (tag_def(context, def.name)) {
    context.diagnostics.push_back(with_fixed_help(
        diag_owned(Code::VELL0093, registry_def_message(def.name), span), registry_def_help));
  } else if (!context.def_names.insert(def.name).second) {
    context.diagnostics.push_back(diag_owned(Code::VELL0093, repeated_def_message(def.name), span));
  }
  // Every deeper line is body: directive words in it are element tags. A
  // body lives as long as the document, in the arena whose room is never
  // reused.
  ListArena* const trees = std::exchange(context.lists, context.document.def_lists.get());
  // Borrowed from the context so that its room serves one def after another. Defs do not nest, as
  // a `def` word in a body is read as a tag, so one vector is enough.
  std::vector<Node>& body = context.def_body;
  // The def line itself may be given back while its body is read.
  const size_t indent = line.indent;
  // parse_element moves the cursor even when it adds nothing, so the loop ends and its result can
  // be ignored.
  while (context.deeper_than(indent)) {
    parse_element(context, body);
  }
  // Has to run before `lists` is put back, because the finished list must lie in the arena that
  // lives as long as the defs.
  def.nodes = take_list(body, context.lists);
  context.lists = trees;
  // Looks at the nodes, not the lines: a body whose lines all lack a tag word counts as empty too.
  if (def.nodes.empty()) {
    context.diagnostics.push_back(
        with_fixed_help(diag_owned(Code::VELL0096, empty_def_message(def.name), span), empty_def_help));
  }
  def.span = span;
  context.document.defs.push_back(std::move(def));
}

// The help names a key by its first letter, which is what a model misspells least.
DiagnosticText page_key_help(std::string_view key) {
  // The empty test comes first because a view of no characters has no element 0 to read. `titel`
  // suggests `title`, and a key with another first letter gets the full list of keys.
  switch (key.empty() ? '\0' : key[0]) {
    case 't': return did_you_mean_help("title");
    case 'l': return did_you_mean_help("lang");
    case 'd': return did_you_mean_help("description");
    default: return DiagnosticText::fixed(page_keys_help);
  }
}

// Reads `key = value` triples after the name. A key given twice keeps its last value, and a key
// with no usable value after the `=` reads as empty.
void parse_page(ParseContext& context, const Line& line) {
  std::span<const Token> tokens = line.tokens;
  Page page;
  if (tokens.size() > 1 && has_plain_text(tokens[1])) page.name = tokens[1].text;
  // Token 1 is the place of the name, so keys are looked for from token 2.
  size_t i = 2;
  while (i < tokens.size()) {
    // Anything that is not a word followed by `=` is stepped over one token at a time, without a
    // report.
    if (!(tokens[i].kind == TokenKind::Word && is_kind(tokens, i + 1, TokenKind::Equals))) {
      ++i;
      continue;
    }
    const Token& key = tokens[i];
    std::string value = plain_text(tokens, i + 2);
    if (key.text == "title") {
      page.title = std::move(value);
    } else if (key.text == "description") {
      page.description = std::move(value);
    } else if (key.text == "lang") {
      page.lang = std::move(value);
    } else if (key.text == "dir") {
      // Any other value, the empty one included, is reported and leaves `page.dir` as it was.
      if (value == "ltr" || value == "rtl") {
        page.dir = std::move(value);
      } else {
        context.diagnostics.push_back(
            with_fixed_help(diag_owned(Code::VELL0081, dir_message(value), key.span), dir_help));
      }
    } else {
      Diagnostic diagnostic = parser_error(Code::VELL0032, page_key_message(key.text), key.span);
      diagnostic.help = page_key_help(key.text);
      // parser_error makes an Error; an unknown key is lowered to a Warning, and the rest of the
      // line is still read.
      context.diagnostics.push_back(with_severity(std::move(diagnostic), Severity::Warning));
    }
    // Steps over key, `=` and value: in `page Home title="Hi"` the index goes from 2 to 5. It may
    // pass the end when the value is missing, which the loop condition allows for.
    i += 3;
  }
  page.span = line_span(line);
  // Assigns rather than appends, so a later `page` line replaces an earlier one whole.
  context.document.page = std::move(page);
}

// Tokens after the name are told apart by kind, so their order is free. `add POST /api/tasks
// {title} optimistic:prepend` gives name `add`, method `POST`, that url, the body field `title`
// and `optimistic` set to `prepend`. A repeated method, route or binding replaces the earlier one.
Mutation parse_mutation(ParseContext& context, const Line& line) {
  std::span<const Token> tokens = line.tokens;
  Mutation mutation;
  mutation.name = plain_text(tokens, 0);
  mutation.span = line_span(line);
  for (size_t i = 1; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    if (token.kind == TokenKind::Word) {
      if (http_method(token.text)) {
        mutation.method = token.text;
      } else if (token.text == "optimistic") {
        if (is_kind(tokens, i + 1, TokenKind::Colon)) {
          // With no word, number or string after the colon the value falls back to `replace`, the
          // same as `optimistic` without a colon.
          bool usable = i + 2 < tokens.size() && has_plain_text(tokens[i + 2]);
          mutation.optimistic = usable ? tokens[i + 2].text : std::string("replace");
          // With the loop's own step this passes the colon and the value, so a value such as `GET`
          // is not taken for the method, nor a route for the url.
          i += 2;
        } else {
          mutation.optimistic = "replace";
        }
      }
    } else if (token.kind == TokenKind::Binding) {
      // Cleared first so that a second binding replaces the fields of the first instead of adding
      // to them.
      mutation.body.clear();
      for (std::string_view piece : field_list(token.text)) mutation.body.emplace_back(piece);
    } else if (token.kind == TokenKind::Route) {
      mutation.url = token.text;
    }
  }
  // The mutation is returned all the same, with its method left empty.
  if (mutation.method.empty()) {
    context.diagnostics.push_back(with_fixed_help(
        parser_error(Code::VELL0021, no_method_message(mutation.name), mutation.span), no_method_help));
  }
  return mutation;
}

// Serves both `state` and `store`. The first value becomes the initial one, and a `|` anywhere
// among the values turns them into the state's domain: `state filter=all|open|done` starts at
// `all` with the domain `all`, `open`, `done`.
void parse_state(ParseContext& context, const Line& line) {
  const Span span = line_span(line);
  std::span<const Token> tokens = line.tokens;
  // Names the construct by the word the author used. Token 0 exists because parse_directive has
  // already checked it.
  require_app_level(context, tokens[0].text, state_reason, span);
  State state;
  state.name = plain_text(tokens, 1);
  state.span = span;
  // The document keeps each name's first state already.
  if (find_state(context.document, state.name) != nullptr) {
    context.diagnostics.push_back(
        parser_error(Code::VELL0040, repeated_state_message(state.name), span));
  }
  size_t equals = 1;
  while (equals < tokens.size() && tokens[equals].kind != TokenKind::Equals) ++equals;
  // True only when the `=` is the last token. With no `=` at all, `equals` stops at the token
  // count, nothing is reported and the loop below does not run.
  if (equals + 1 == tokens.size()) {
    context.diagnostics.push_back(
        with_fixed_help(parser_error(Code::VELL0021, state_value_message, span), state_value_help));
  }
  bool first = true;
  bool enumerated = false;
  for (size_t i = equals + 1; i < tokens.size(); ++i) {
    if (tokens[i].kind == TokenKind::Pipe) {
      enumerated = true;
      continue;
    }
    Value value = token_value(tokens[i], context.texts);
    // Only strings and words join the domain; a value of another kind can still be the initial
    // one.
    if (value.kind == Value::Kind::Str || value.kind == Value::Kind::Word) {
      state.domain.emplace_back(value.text);
    }
    // Comes after the domain has used `value.text`, since the move hands the value over to the
    // state.
    if (first) {
      state.init = std::move(value);
      first = false;
    }
  }
  // Values are collected before it is known whether a `|` follows, so a plain `state mode=dark`
  // has gathered `dark` and drops it here.
  if (!enumerated) state.domain.clear();
  add_state(context.document, std::move(state));
}

}  // namespace

// The pieces are views into `text`, so they must not outlive it. `id,title ,  done:bool,` gives
// `id`, `title` and `done:bool`; the empty piece after the last comma is dropped.
std::vector<std::string_view> field_list(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t from = 0;
  for (;;) {
    size_t comma = text.find(',', from);
    std::string_view piece = unicode::trim(text.substr(from, comma == std::string_view::npos
                                                                 ? std::string_view::npos
                                                                 : comma - from));
    if (!piece.empty()) pieces.push_back(piece);
    // Tested after the piece is stored, so the text behind the last comma, or a text with no
    // comma, is not lost.
    if (comma == std::string_view::npos) return pieces;
    // After a trailing comma this equals the length of the text, which substr accepts and answers
    // with an empty view.
    from = comma + 1;
  }
}

// Exact and case-sensitive, so `post` is no method. parse_data does not report it either, as
// looks_like_method wants capitals.
bool http_method(std::string_view word) {
  return word == "GET" || word == "POST" || word == "PUT" || word == "PATCH" || word == "DELETE" ||
         word == "HEAD";
}

// Only the first binding on the line gives fields. A type without one is appended with no fields
// and no finding.
void parse_type(ParseContext& context, const Line& line) {
  TypeDecl type;
  TextArena& texts = *context.document.texts;
  type.name = plain_text(line.tokens, 1, texts);
  for (const Token& token : line.tokens) {
    if (token.kind != TokenKind::Binding) continue;
    for (std::string_view piece : field_list(token.text)) {
      // Splits at the first colon only, so `a:b:c` is a field `a` of type `b:c`, and a field
      // without a colon has the type `string`.
      size_t colon = piece.find(':');
      if (colon == std::string_view::npos) {
        type.fields.push_back(FieldDecl{texts.text(piece), "string"});
      } else {
        type.fields.push_back(FieldDecl{texts.text(unicode::trim(piece.substr(0, colon))),
                                        texts.text(unicode::trim(piece.substr(colon + 1)))});
      }
    }
    break;
  }
  type.span = line_span(line);
  context.document.types.push_back(std::move(type));
}

// Reads the resource from its own line, then takes every deeper line as one of its mutations.
void parse_data(ParseContext& context, const Line& line) {
  Resource resource;
  resource.span = line_span(line);
  require_app_level(context, resource_construct, resource_reason, resource.span);
  std::span<const Token> tokens = line.tokens;
  TextArena& texts = *context.document.texts;
  resource.name = plain_text(tokens, 1, texts);
  // With a type after the name, as in `data tasks:Task /api/tasks`, the scan starts at token 4.
  // Otherwise a type in capitals would be read as a method or reported as a bad one.
  size_t scan = 2;
  if (is_kind(tokens, 2, TokenKind::Colon)) {
    resource.ty = plain_text(tokens, 3, texts);
    scan = 4;
  }
  for (size_t i = scan; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    if (token.kind == TokenKind::Word) {
      if (http_method(token.text)) {
        resource.method = texts.text(token.text);
      } else if (looks_like_method(token.text)) {
        // Only a report: the resource's method stays as it was, and the scan goes on.
        context.diagnostics.push_back(
            with_fixed_help(diag_owned(Code::VELL0083, method_message(token.text), token.span), method_help));
      }
    } else if (token.kind == TokenKind::Route) {
      resource.url = texts.text(token.text);
    }
  }
  // Nothing nests under a mutation: every deeper line is one. The list is
  // sized first, as a resource of a million mutations grown by doubling
  // copied them about twice over into fresh memory.
  size_t count = 0;
  // Looks ahead without moving the cursor, under the same condition as the loop below, so the
  // count matches the number of mutations added.
  while (context.lines.has(context.cursor + count) && context.lines[context.cursor + count].indent > line.indent) {
    ++count;
  }
  resource.mutations.reserve(count);
  // `line` is still read here after the cursor has moved on, which holds as long as nothing in
  // this loop gives lines back; parse_def copies the indent for that reason.
  while (context.deeper_than(line.indent)) {
    // Taken before the cursor moves, since line() answers for wherever the cursor stands. Depth
    // beyond the data line makes no difference: deeper mutations are siblings of the others.
    const Line& mutation = context.line();
    ++context.cursor;
    resource.mutations.push_back(parse_mutation(context, mutation));
  }
  context.document.resources.push_back(std::move(resource));
}

// Has to name the same seven words as the chain in parse_directive. `route` and `auth`, which the
// formatter ranks as directives, are in neither.
bool is_directive_word(std::string_view word) {
  return word == "def" || word == "page" || word == "type" || word == "data" || word == "state" ||
         word == "store" || word == "on";
}

bool parse_directive(ParseContext& context) {
  const Line& line = context.line();
  if (line.tokens.empty() || line.tokens[0].kind != TokenKind::Word) return false;
  const std::string_view word = line.tokens[0].text;
  // The handler is chosen before anything is consumed, so an unknown word can still return false
  // with the cursor unmoved.
  void (*directive)(ParseContext&, const Line&) = nullptr;
  if (word == "def") {
    directive = parse_def;
  } else if (word == "page") {
    directive = parse_page;
  } else if (word == "type") {
    directive = parse_type;
  } else if (word == "data") {
    directive = parse_data;
  } else if (word == "state" || word == "store") {
    directive = parse_state;
  } else if (word == "on") {
    directive = parse_effect;
  } else {
    return false;
  }
  // Moved before the call because parse_def and parse_data expect the cursor on the first line
  // they may own. The other handlers leave it there, so a deeper line after them is not consumed.
  ++context.cursor;
  directive(context, line);
  return true;
}

}  // namespace vell
