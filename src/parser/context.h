// The state one parse threads through the walk, the element lines and the
// directives, and the diagnostic builders those stages share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/lib.h"
#include "parser/done_list.h"
#include "parser/lines.h"
#include "registry/lib.h"
#include "registry/tag_index.h"
#include "syntax/lib.h"

namespace vell {

// An element whose child lines are still being read.
struct OpenElement {
  Node node;
  size_t indent = 0;
  std::optional<size_t> sibling_indent;  // fixed by the first child line
  size_t first_child = 0;                // where its finished children start in the done list
};

// The lists of the element line being read. They are built here and moved
// into the node in one exactly sized block once the line is read, and keep
// their room for the next line.
struct NodeLists {
  std::vector<Arg> args;
  // A long line's arguments go straight into its node's block: the next
  // free item of it and its end, both null otherwise.
  Arg* args_into = nullptr;
  Arg* args_end = nullptr;
  std::vector<Attr> attrs;
  std::vector<Text> actions;
  std::vector<Text> lines;
};

struct ParseContext {
  explicit ParseContext(Document& out) : document(out), texts(*out.texts), lists(out.tree_lists.get()) {}

  Document& document;  // the caller's, filled as the parse goes
  TextArena& texts;    // the document's, which the source is borrowed in
  ListArena* lists;    // the document's, for the lists of the trees being built
  PieceLines lines;   // of the piece being parsed
  size_t cursor = 0;  // next line to parse; only moves forward
  DiagnosticList diagnostics;  // the parser's own; the lexer's are kept apart
  TextPool finding_texts;               // of those a page may give one of per line
  const Registry* registry = nullptr;
  const TagIndex* tags = nullptr;  // the registry's, hashed; asked once or more per element line
  // The registry's names by length, asked on every unknown tag; made at the
  // first one, since most pages have none and a small page would pay for it.
  std::optional<NearTags> near_tags;
  NameSet def_names;    // `def` components accepted so far
  // The element walk's stacks, kept between trees so that their room is
  // allocated once per parse, not once per top-level element.
  DoneList done;
  std::vector<OpenElement> open;
  std::vector<Node> def_body;  // the top-level elements of the def being read
  NodeLists building;

  // A token's or line's text as a node keeps it: a view into the source,
  // or a kept copy of a decoded literal, whose lexer buffer is reused.
  Text text(std::string_view text) { return texts.text(text); }

  // Lexing the piece as far as the cursor has reached.
  const Line& line() { return lines[cursor]; }
  bool at_end() { return !lines.has(cursor); }
  // Whether the line at the cursor belongs under a line of width `indent`.
  bool deeper_than(size_t indent) { return !at_end() && line().indent > indent; }
  // Where no line or token before the cursor is referred to any more: their
  // stretches are given back.
  void done_reading() { lines.give_back_before(cursor); }
};

// What registry->get(tag) answers, through the hashed index when there is one.
const ComponentDef* tag_def(const ParseContext& context, std::string_view tag);
bool tag_allows_attr(const ParseContext& context, std::string_view tag, std::string_view attr);

// start of the content, its length, its number, its width + 1 as column.
Span line_span(const Line& line);

// Parses the element line at the cursor with every deeper line it owns onto
// the end of `into`. Always moves the cursor past them; false, with nothing
// added, when the line has no tag word.
bool parse_element(ParseContext& context, std::vector<Node>& into);

// Fills a fresh node's args, attrs, actions and text from the tokens after the tag.
void parse_tail(ParseContext& context, Node& node, const Line& line, Kind kind);

// At the core level, reports `construct` as needing the app level.
void require_app_level(ParseContext& context, std::string_view construct,
                       std::string_view reason, const Span& span);

// An Error of one of the parser's own codes, without help or suggestion.
Diagnostic parser_error(Code code, std::string_view message, const Span& span);

// Points an unknown-tag report at the vocabulary instead of a guess.
void add_registry_hint(Diagnostic& diagnostic);

// A message template with one name in it: `before`, the name, `after`.
std::string quoted(std::string_view before, std::string_view name, std::string_view after);

// "did you mean `{}`?", the help of every near miss the parser names.
DiagnosticText did_you_mean_help(std::string_view name, TextPool* texts = nullptr);

}  // namespace vell
