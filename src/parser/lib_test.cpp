/*
 * Checks the parser from source string to tree and findings, mostly through tables of small
 * sources with exact byte offsets, lines and columns. The diagnostic tests hand rows to a shared
 * checker, while the document tests parse a source and walk the resulting nodes, arguments,
 * attributes and text. Later tests build large sources in loops to reach the nesting limit, very
 * long lines and pages parsed in several pieces. The last test covers the quick scan that tells
 * whether a page's declarations all come before its elements. Each test builds its own input and
 * shares no mutable state with the others.
 */
#include "ast/text_testing.h"
#include "parser/lib.h"

#include <gtest/gtest.h>

#include <string>

#include "parser/test_util.h"

namespace vell {
namespace {

using testing::check_cases;
using testing::DiagnosticCase;
using testing::Expected;

// These expected help texts are shared by several rows below, so a change of wording in the parser
// is matched here once. They are spelled out rather than taken from the parser, so that an
// accidental change there shows up as a failing row.
const std::string orphan_help = "this line is indented but has no parent element above it";
const std::string no_tag_help = "lines start with a tag, e.g. `card`, `btn`, `p`";
const std::string registry_hint = "see the component registry for the available tags";
const std::string verbatim_help =
    "nothing the compiler guarantees applies inside, and the browser runtime will not execute "
    "it: a document may come from an untrusted agent";
const std::string sibling_help = "use a consistent 2-space step per nesting level";
const std::string dropped_help = "unknown attributes are dropped by the code generator";
const std::string value_help = "e.g. `placeholder=\"Add a task…\"` or `disabled={!count}`";
const std::string swallowed_help = "`>` consumes the rest of the line — put modifiers before it";
// Unlike its neighbours this is a message, not a help text. It appears only in rows that parse at
// the core level, where an action is an error.
const std::string action_level = "`an action` is an app-level construct, and this document is being compiled at the core level";
const std::string action_level_help = "`>` runs code on an event; `vell explain VELL0091` describes the two levels";

constexpr Severity E = Severity::Error;
constexpr Severity W = Severity::Warning;
constexpr Severity N = Severity::Note;

// Drops the diagnostics, so a test using this says nothing about findings. Passing a temporary
// string is fine because `parse`, unlike `parse_into`, returns a document whose texts do not
// borrow the source.
Document parse_app(std::string_view source) { return parse(source, Registry::builtin()).document; }

// Covers which lines become elements at all. An orphan run gives one finding placed on its first
// line: in the second row `a`, `b` and `c` make 3 lines, the blank and comment lines are not
// counted, and the span covers only `a` at bytes 2 to 3. A line without a tag likewise takes its
// whole subtree with it, so the `qqqqqqqq` below `{x}` is never reported as unknown.
TEST(ParseDiagnostics, WalkAndTags) {
  // A row holds a name, the source, whether to parse at the core level, and the expected findings
  // in order. A span reads start byte, end byte (exclusive), line, column, the last two counted
  // from 1. Sources without a `page` line do not list VELL0041 here; MissingPage checks that
  // warning. At core a suggestion must not name an app tag, so `dialog` and `toasts` fall back to
  // the registry hint there.
  check_cases({
      {"one orphan line", "  btn Save", false,
       {{"VELL0011", E, "unexpected indentation", orphan_help, {}, {2, 10, 1, 3}}}},
      {"an orphan run counts its lines across blank and comment lines",
       "  a\n\n// note\n  b\n    c\ncard", false,
       {{"VELL0011", E, "unexpected indentation, and the 3 lines it contains", orphan_help, {},
         {2, 3, 1, 3}}}},
      {"a directive owns no indented line", "page Todo\n  btn Save", false,
       {{"VELL0011", E, "unexpected indentation", orphan_help, {}, {12, 20, 2, 3}}}},
      {"lexer diagnostics come first", "\tcard", false,
       {{"VELL0001", E, "tabs are not allowed for indentation",
         "VELL indentation is spaces only, 2 per level", "  ", {0, 1, 1, 1}},
        {"VELL0011", E, "unexpected indentation", orphan_help, {}, {1, 5, 1, 3}}}},
      {"html name", "div", false,
       {{"VELL0030", E, "unknown tag `div`",
         "`div` is HTML; VELL has no generic box: `col` stacks vertically, `row` horizontally, "
         "`card` is a bordered surface, `grid` takes `cols=`",
         "col", {0, 3, 1, 1}}}},
      {"html name at core", "div", true,
       {{"VELL0030", E, "unknown tag `div`",
         "`div` is HTML; VELL has no generic box: `col` stacks vertically, `row` horizontally, "
         "`card` is a bordered surface, `grid` takes `cols=`",
         "col", {0, 3, 1, 1}}}},
      {"html name of an app tag", "dialog", false,
       {{"VELL0030", E, "unknown tag `dialog`", "`dialog` is HTML; `modal` is shown while its `if=` is true",
         "modal", {0, 6, 1, 1}}}},
      {"html name of an app tag at core gets the registry hint", "dialog", true,
       {{"VELL0030", E, "unknown tag `dialog`", registry_hint, {}, {0, 6, 1, 1}}}},
      {"near miss", "btnn Save", false,
       {{"VELL0030", E, "unknown tag `btnn`", "did you mean `btn`?", "btn", {0, 4, 1, 1}}}},
      {"app tag", "toasts", false,
       {{"VELL0030", E, "unknown tag `toasts`", "did you mean `toast`?", "toast", {0, 6, 1, 1}}}},
      {"app tag at core", "toasts", true,
       {{"VELL0030", E, "unknown tag `toasts`", registry_hint, {}, {0, 6, 1, 1}}}},
      {"close to nothing", "qqqqqqqq", false,
       {{"VELL0030", E, "unknown tag `qqqqqqqq`", registry_hint, {}, {0, 8, 1, 1}}}},
      {"no tag word", "\"Hello\"", false,
       {{"VELL0020", E, "expected a tag name at the start of the line", no_tag_help, {}, {0, 7, 1, 1}}}},
      {"no tokens at all", "}", false,
       {{"VELL0004", E, "unexpected character `}`", {}, {}, {0, 1, 1, 1}},
        {"VELL0020", E, "expected a tag name at the start of the line", no_tag_help, {}, {0, 1, 1, 1}}}},
      {"the subtree of a line without a tag is dropped unparsed", "{x}\n  qqqqqqqq\ncard", false,
       {{"VELL0020", E, "expected a tag name at the start of the line", no_tag_help, {}, {0, 3, 1, 1}}}},
      {"a word after a bad character is the tag", "} qqqqqqqq", false,
       {{"VELL0004", E, "unexpected character `}`", {}, {}, {0, 1, 1, 1}},
        {"VELL0030", E, "unknown tag `qqqqqqqq`", registry_hint, {}, {2, 10, 1, 3}}}},
      {"a tag is known only below its def", "row-x\ndef row-x\n  card\nrow-x", false,
       {{"VELL0030", E, "unknown tag `row-x`", "did you mean `row`?", "row", {0, 5, 1, 1}}}},
  });
}

// Covers findings within an element line and their order: the tag first, then the tail from left
// to right, then each child's indentation warning followed by that child's own subtree. The last
// row puts all of these in one source, so reordering the parser's steps breaks it even if every
// single finding stays right.
TEST(ParseDiagnostics, ElementLines) {
  // Spans differ by finding. A missing value marks only the name (`disabled` at 9 to 17, without
  // the `=`), a swallowed modifier marks from `>` to the end of the line, and a level error marks
  // the whole line. A word being assigned, as in `status = loading`, is part of the action's code
  // and not a swallowed modifier. The first child sets the sibling step, so in `col` with children
  // at 4 and 2 spaces the second one is warned about.
  check_cases({
      {"refused attribute", "btn Save class=x", false,
       {{"VELL0032", W, "`btn` does not accept the attribute `class`", dropped_help, {}, {9, 14, 1, 10}}}},
      {"accepted attributes are silent", "btn Save busy={b} id=x disabled={!n}", false, {}},
      {"dangling name", "btn Save disabled=", false,
       {{"VELL0021", E, "expected a value after `disabled=`", value_help, {}, {9, 17, 1, 10}}}},
      {"refusal comes before the missing value", "btn Save foo= ", false,
       {{"VELL0032", W, "`btn` does not accept the attribute `foo`", dropped_help, {}, {9, 12, 1, 10}},
        {"VELL0021", E, "expected a value after `foo=`", value_help, {}, {9, 12, 1, 10}}}},
      {"a dangling name ends the walk", "btn Save x= primry", false,
       {{"VELL0032", W, "`btn` does not accept the attribute `x`", dropped_help, {}, {9, 10, 1, 10}}}},
      {"misspelt modifier", "btn primry", false,
       {{"VELL0031", W, "`primry` is not a known modifier", "did you mean `primary`?", "primary",
         {4, 10, 1, 5}}}},
      {"capitalised words and paths are no modifiers", "btn Primry user.name", false, {}},
      {"swallowed modifier", "btn Save >save primary", false,
       {{"VELL0022", E, "modifier `primary` appears after the action and was swallowed by it",
         swallowed_help, {}, {9, 22, 1, 10}}}},
      {"swallowed modifier at core, then the level", "btn Save >save primary", true,
       {{"VELL0022", E, "modifier `primary` appears after the action and was swallowed by it",
         swallowed_help, {}, {9, 22, 1, 10}},
        {"VELL0091", E, action_level, action_level_help, {}, {0, 22, 1, 1}}}},
      {"an assigned state value is not swallowed", "btn Save >status = loading", false, {}},
      {"an assigned value after several spaces", "btn Go >reset; mode =  ghost", false, {}},
      {"a single word action", "btn Go >primary", false, {}},
      {"prose action at core", "p Hello >save", true,
       {{"VELL0091", E, action_level, action_level_help, {}, {0, 13, 1, 1}}}},
      {"content action at core, no swallow check", "card | Hi >save primary", true,
       {{"VELL0091", E, action_level, action_level_help, {}, {0, 23, 1, 1}}}},
      {"value-position action is a flag, not an action", "btn Save disabled= >save", true, {}},
      {"js at core", "js setup\n  first\n    second", true,
       {{"VELL0091", E, "`js` is an app-level construct, and this document is being compiled at the core level",
         "a `js` block is arbitrary code; `vell explain VELL0091` describes the two levels", {}, {0, 8, 1, 1}},
        {"VELL0090", N, "`js` block: 2 line(s) emitted verbatim and not checked", verbatim_help, {},
         {0, 8, 1, 1}}}},
      {"js at app", "js setup\n  first\n    second", false,
       {{"VELL0090", N, "`js` block: 2 line(s) emitted verbatim and not checked", verbatim_help, {},
         {0, 8, 1, 1}}}},
      {"raw stays allowed at core", "raw", true,
       {{"VELL0090", N, "`raw` block: 0 line(s) emitted verbatim and not checked", verbatim_help, {},
         {0, 3, 1, 1}}}},
      {"sibling steps back between parent and first child", "col\n    card\n  card", false,
       {{"VELL0010", W, "child is indented 2 spaces but its siblings use 4", sibling_help, {},
         {15, 19, 3, 3}}}},
      {"one line in order: tag, tail, then each child's warning and subtree",
       "cardd primry foo=\n    card\n  crad", false,
       {{"VELL0030", E, "unknown tag `cardd`", "did you mean `card`?", "card", {0, 5, 1, 1}},
        {"VELL0031", W, "`primry` is not a known modifier", "did you mean `primary`?", "primary", {6, 12, 1, 7}},
        {"VELL0032", W, "`cardd` does not accept the attribute `foo`", dropped_help, {}, {13, 16, 1, 14}},
        {"VELL0021", E, "expected a value after `foo=`", value_help, {}, {13, 16, 1, 14}},
        {"VELL0010", W, "child is indented 2 spaces but its siblings use 4", sibling_help, {}, {29, 33, 3, 3}},
        {"VELL0030", E, "unknown tag `crad`", "did you mean `card`?", "card", {29, 33, 3, 3}}}},
  });
}

// This warning has a test of its own because the tables above leave it out. Its span is empty and
// sits at the very start, since there is no text to point at.
TEST(ParseDiagnostics, MissingPage) {
  auto result = parse("card", Registry::builtin());
  ASSERT_EQ(result.diagnostics.size(), 1u);
  // Both sides are turned into text first, so a mismatch in any described part shows up readably
  // in the failure output.
  EXPECT_EQ(testing::describe(result.diagnostics[0]),
            testing::describe(Expected{"VELL0041", W, "file has no `page` directive",
                                       "start the file with `page <Name>` so the compiler can name the output",
                                       {}, {0, 0, 1, 1}}));
  EXPECT_FALSE(result.document.page);
  EXPECT_TRUE(parse("page Home\ncard", Registry::builtin()).diagnostics.empty());
  // An empty source still gets exactly one finding, so the missing page is reported even when
  // there is no line to parse.
  EXPECT_EQ(parse("", Registry::core()).diagnostics.size(), 1u);
}

// Positional arguments drop the marks that gave them their kind: `#top` becomes `top`, `{n}`
// becomes `n`, and the quotes around `Next` go. The slash of `/home` stays, as it is part of the
// route. A bare `3` remains a Literal here, whereas after `name=` it would become a Number.
TEST(ParseDocument, PositionalsKeepTheirKinds) {
  Document doc = parse_app("btn Save #top /home {n} 3 \"Next\" primary");
  ASSERT_EQ(doc.nodes.size(), 1u);
  const Node& node = doc.nodes[0];
  EXPECT_EQ(node.tag, "btn");
  EXPECT_EQ(node.span, (Span{0, 40, 1, 1}));
  struct Want {
    Arg::Kind kind;
    std::string text;
  };
  std::vector<Want> want = {{Arg::Kind::Literal, "Save"},   {Arg::Kind::Anchor, "top"},
                            {Arg::Kind::Route, "/home"},    {Arg::Kind::Binding, "n"},
                            {Arg::Kind::Literal, "3"},      {Arg::Kind::Literal, "Next"},
                            {Arg::Kind::Modifier, "primary"}};
  ASSERT_EQ(node.args.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(node.args[i].kind, want[i].kind) << i;
    EXPECT_EQ(node.args[i].text, want[i].text) << i;
  }
  // A binding carries its parsed expression as well as its text, and the two must agree.
  EXPECT_EQ(node.args[3].expr, parse_expr("n"));
}

// A line of thousands of tokens has its arguments made another way than a
// short one; they must be the short line's, repeated, whatever ends it.
TEST(ParseDocument, ALongLineGivesTheShortLinesPositionalsRepeated) {
  // One group yields seven positionals, from `Save` to `primary`. `x=1` becomes an attribute, and
  // the lone comma and colon become no argument, which is why `per_group` below is 7.
  const std::string group = " Save x=1 #top /home {n} 3 \"Next\" primary , :";
  for (const std::string tag : {"btn", "link", "text"}) {
    // Each ending closes the line in a different way: nothing, content after `|`, an action, a
    // name without a value, and one more positional.
    for (const std::string end : {"", " | rest {n}", " > go", " x=", " y"}) {
      SCOPED_TRACE(tag + end);
      const Document one = parse_app(tag + group + end);
      std::string line = tag;
      for (int i = 0; i < 300; ++i) line += group;
      const Document many = parse_app(line + end);
      ASSERT_EQ(one.nodes.size(), 1u);
      ASSERT_EQ(many.nodes.size(), 1u);
      const Node& short_node = one.nodes[0];
      const Node& long_node = many.nodes[0];
      // The short line's last arguments come after its groups: those of its end.
      const size_t per_group = tag == "text" ? 0 : 7;
      // The long line has 300 groups against the short line's one, hence 299 more. With the ending
      // ` y` the short `btn` line has 8 arguments and the long one 8 + 299 * 7 = 2101.
      ASSERT_EQ(long_node.args.size(), short_node.args.size() + 299 * per_group);
      for (size_t i = 0; i < long_node.args.size(); ++i) {
        // Maps an argument of the long line to its twin in the short one. With ` y`, index 2100 is
        // past the 300 * 7 grouped ones and maps to 2100 - 2093 = 7, the `y`. For `text` the
        // comparison with 0 is false for every index, so the remainder by zero is never evaluated.
        const size_t from = i < 300 * per_group ? i % per_group : i - 299 * per_group;
        EXPECT_EQ(long_node.args[i].kind, short_node.args[from].kind) << i;
        EXPECT_EQ(long_node.args[i].text, short_node.args[from].text) << i;
        EXPECT_EQ(long_node.args[i].expr, short_node.args[from].expr) << i;
      }
      // The long line writes `x=1` 300 times, so only the presence of attributes can be compared,
      // not their number.
      EXPECT_EQ(long_node.attrs.size() == 0, short_node.attrs.size() == 0);
      EXPECT_EQ(long_node.actions, short_node.actions);
      // For `text` the content grows with the line, so the two texts differ and only their
      // presence is compared.
      EXPECT_EQ(long_node.text.has_value(), short_node.text.has_value());
    }
  }
}

// Shows how the token after `=` decides the kind of the value, with one attribute for each case.
TEST(ParseDocument, AttributeValues) {
  Document doc = parse_app("input x=3 y=#top z=true w={a} v=\"s\" u=/p t=1.2.3 s = :");
  ASSERT_EQ(doc.nodes.size(), 1u);
  const auto& attrs = doc.nodes[0].attrs;
  ASSERT_EQ(attrs.size(), 8u);
  EXPECT_EQ(attrs[0].value.kind, Value::Kind::Number);
  EXPECT_EQ(attrs[0].value.number, 3);
  EXPECT_EQ(attrs[1].value.kind, Value::Kind::Word);
  // An attribute value keeps its `#`, unlike a positional anchor, since here it is a plain Word
  // and no kind records the mark.
  EXPECT_EQ(attrs[1].value.text, "#top");
  EXPECT_EQ(attrs[2].value.kind, Value::Kind::Bool);
  EXPECT_TRUE(attrs[2].value.boolean);
  EXPECT_EQ(attrs[3].value.kind, Value::Kind::Binding);
  EXPECT_EQ(attrs[3].value.text, "a");
  EXPECT_EQ(attrs[3].value.expr, parse_expr("a"));
  EXPECT_EQ(attrs[4].value.kind, Value::Kind::Str);
  EXPECT_EQ(attrs[4].value.text, "s");
  EXPECT_EQ(attrs[5].value.kind, Value::Kind::Word);
  EXPECT_EQ(attrs[5].value.text, "/p");
  // Two dots make this no number, so it falls back to a Word with its text intact instead of being
  // cut to 1.2.
  EXPECT_EQ(attrs[6].value.kind, Value::Kind::Word);
  EXPECT_EQ(attrs[6].value.text, "1.2.3");
  EXPECT_EQ(attrs[7].name, "s");
  // A colon holds no value, so the attribute becomes a flag. The token is still consumed: it is
  // inside the span below and does not turn up among the arguments.
  EXPECT_EQ(attrs[7].value.kind, Value::Kind::Flag);
  // The span runs from the name to the end of the value, spaces around `=` included.
  EXPECT_EQ(attrs[7].span, (Span{49, 54, 1, 50}));
  EXPECT_EQ(attrs[0].span, (Span{6, 9, 1, 7}));
  EXPECT_TRUE(doc.nodes[0].args.empty());
}

// Calls `token_value` directly, so that tokens can be tried without the lexer having to produce
// them.
TEST(ParseDocument, TokenValues) {
  TextArena texts;
  // The arena is declared outside the lambda because a returned Value may refer to text kept in
  // it. No list arena is passed, as no binding is tried here.
  auto value = [&](TokenKind kind, const std::string& text) {
    return token_value(Token{kind, text, {}}, texts);
  };
  EXPECT_EQ(value(TokenKind::Number, "1.5").number, 1.5);
  EXPECT_EQ(value(TokenKind::Number, "1.").kind, Value::Kind::Number);
  EXPECT_EQ(value(TokenKind::Number, "1.").number, 1.0);
  // 400 nines exceed the range of a double, and the value becomes infinity rather than an error or
  // a Word.
  EXPECT_EQ(value(TokenKind::Number, std::string(400, '9')).number,
            std::numeric_limits<double>::infinity());
  EXPECT_EQ(value(TokenKind::Word, "false").kind, Value::Kind::Bool);
  EXPECT_FALSE(value(TokenKind::Word, "false").boolean);
  // Booleans are matched with their exact case, so `True` is an ordinary word.
  EXPECT_EQ(value(TokenKind::Word, "True").kind, Value::Kind::Word);
  // These kinds stand for punctuation or an action, not for a value, so each gives a Flag even
  // though a token is present.
  for (TokenKind kind : {TokenKind::Action, TokenKind::Pipe, TokenKind::Equals, TokenKind::Colon,
                         TokenKind::Comma}) {
    EXPECT_EQ(value(kind, "").kind, Value::Kind::Flag);
  }
}

// Covers when the rest of a line becomes running text and when it is split into arguments. `p
// id=intro Hello world` is split into one attribute and two words, but `p class=x Hello` stays
// text just as written. An action in running text is recorded and also left in the text, whereas
// `btn Save >count++ primary` gives an action and no text.
TEST(ParseDocument, TextTagsAndContent) {
  struct Case {
    std::string source;
    // Unset means that the node has no text at all, which is also what `card |` gives: an empty
    // content part is not stored as an empty string.
    std::optional<std::string> text;
    std::vector<std::string> actions;
    // Only the numbers of arguments and attributes are compared; their values are checked in the
    // tests above and at the end of this one.
    size_t args;
    size_t attrs;
  };
  std::vector<Case> cases = {
      {"p Hello >save", "Hello >save", {"save"}, 0, 0},
      {"p id=intro Hello world", {}, {}, 2, 1},
      {"p class=x Hello", "class=x Hello", {}, 0, 0},
      {"h1 \"Hi\" {name} #x | primary  ", "\"Hi\" {name} #x | primary", {}, 0, 0},
      {"p", {}, {}, 0, 0},
      {"card \"Ship in minutes\" | Describe the page.", "Describe the page.", {}, 1, 0},
      {"card |", {}, {}, 0, 0},
      {"card | Hi >save primary", "Hi >save primary", {"save primary"}, 0, 0},
      {"btn Save disabled= >save", {}, {}, 1, 1},
      {"btn Save >count++ primary", {}, {"count++ primary"}, 1, 0},
  };
  for (const Case& c : cases) {
    Document doc = parse_app(c.source);
    ASSERT_EQ(doc.nodes.size(), 1u) << c.source;
    const Node& node = doc.nodes[0];
    EXPECT_EQ(node.text, c.text) << c.source;
    EXPECT_EQ(node.actions, c.actions) << c.source;
    EXPECT_EQ(node.args.size(), c.args) << c.source;
    EXPECT_EQ(node.attrs.size(), c.attrs) << c.source;
  }
  Document doc = parse_app("p id=intro Hello world");
  EXPECT_EQ(doc.nodes[0].args[0].text, "Hello");
  EXPECT_EQ(doc.nodes[0].args[1].text, "world");
  EXPECT_EQ(doc.nodes[0].args[1].kind, Arg::Kind::Literal);
}

// Covers tags whose indented lines are kept as strings instead of being parsed into children. Only
// the first word after `js` becomes an argument, so `extra` is left out. The first block line sets
// the base of 2 spaces, so `second` at 4 keeps two of them, and `card-ish` at 1 still belongs to
// the block because it is deeper than `js`.
TEST(ParseDocument, VerbatimAndContentLines) {
  Document doc = parse_app("js setup extra\n  first\n    second\n card-ish\ncard");
  ASSERT_EQ(doc.nodes.size(), 2u);
  const Node& js = doc.nodes[0];
  EXPECT_EQ(js.tag, "js");
  ASSERT_EQ(js.args.size(), 1u);
  EXPECT_EQ(js.args[0].kind, Arg::Kind::Literal);
  EXPECT_EQ(js.args[0].text, "setup");
  // Depth is kept relative to the first block line; shallower lines get none.
  EXPECT_EQ(js.lines, (std::vector<std::string>{"first", "  second", "card-ish"}));
  EXPECT_TRUE(js.children.empty());

  // Braces after `raw` give no argument, unlike the word after `js`.
  Document raw = parse_app("raw {x}\n  <b>hi</b>");
  EXPECT_TRUE(raw.nodes[0].args.empty());
  EXPECT_EQ(raw.nodes[0].lines, (std::vector<std::string>{"<b>hi</b>"}));

  // `faq` keeps its lines as strings too, but its own line is parsed as usual, so `open=1` becomes
  // an attribute. The full result is needed here for the check of the diagnostics.
  auto faq = parse("faq open=1\n  Can I export? | Yes.\n    more\ncard", Registry::builtin());
  ASSERT_EQ(faq.document.nodes.size(), 2u);
  const Node& node = faq.document.nodes[0];
  ASSERT_EQ(node.attrs.size(), 1u);
  EXPECT_EQ(node.attrs[0].name, "open");
  EXPECT_EQ(node.lines, (std::vector<std::string>{"Can I export? | Yes.", "  more"}));
  EXPECT_TRUE(node.children.empty());
  // Only the missing page may be reported. An unknown tag would mean that the question lines had
  // been parsed as elements.
  for (const Diagnostic& d : faq.diagnostics) EXPECT_EQ(d.code_id, Code::VELL0041);
}

TEST(ParseDocument, NestingFollowsIndentation) {
  Document doc = parse_app("col\n  card\n    h1 A\n    p B\n  card\nrow");
  ASSERT_EQ(doc.nodes.size(), 2u);
  const Node& col = doc.nodes[0];
  ASSERT_EQ(col.children.size(), 2u);
  ASSERT_EQ(col.children[0].children.size(), 2u);
  EXPECT_EQ(col.children[0].children[1].tag, "p");
  EXPECT_EQ(col.children[0].children[1].span, (Span{24, 27, 4, 5}));
  EXPECT_TRUE(col.children[1].children.empty());
  EXPECT_EQ(doc.nodes[1].tag, "row");

  // An unknown tag keeps everything it was written with.
  Document unknown = parse_app("widget big=1 Go\n  card");
  ASSERT_EQ(unknown.nodes.size(), 1u);
  EXPECT_EQ(unknown.nodes[0].attrs.size(), 1u);
  EXPECT_EQ(unknown.nodes[0].args.size(), 1u);
  EXPECT_EQ(unknown.nodes[0].children.size(), 1u);
}

// A line at the deepest nesting keeps its own line; what is under it is
// reported once, left out, and the page goes on at the next shallower line.
TEST(ParseDocument, NestingStopsAtTheLimit) {
  // Writes `col` lines indented 0 to `max_nesting` + 1. With the limit of 1024, the lines at
  // indents 0 to 1023 fill the allowed levels, and the one at 1024 is the first left out.
  std::string source;
  for (size_t i = 0; i < max_nesting + 2; ++i) source += std::string(i, ' ') + "col\n";
  // Finds the start of the first line left out, since no earlier line has that many spaces.
  const size_t cut = source.find(std::string(max_nesting, ' ') + "col");
  // The `col` one step deeper and this `p x` are the 2 lines counted in the message. The ` row`
  // after them returns to one space, so it must still become a child of the outermost `col`.
  source += std::string(max_nesting + 3, ' ') + "p x\n row\n";
  const ParseResult parsed = parse(source, Registry::builtin());
  ASSERT_EQ(parsed.document.nodes.size(), 1u);
  // Follows first children only, which is the chain of nested `col` elements; the `row` comes last
  // among the root's children and is checked separately.
  size_t levels = 1;
  const Node* node = &parsed.document.nodes[0];
  while (!node->children.empty()) {
    node = &node->children.front();
    ++levels;
  }
  EXPECT_EQ(levels, max_nesting);
  EXPECT_EQ(parsed.document.nodes[0].children.back().tag, "row");
  std::vector<std::string> found;
  for (const Diagnostic& d : parsed.diagnostics) {
    if (d.code_id != Code::VELL0041) found.push_back(testing::describe(d));
  }
  // The span starts at the tag, after the indentation. That line has `max_nesting` spaces and as
  // many lines above it, so its line and column are both `max_nesting` + 1.
  const uint64_t at = cut + max_nesting;
  EXPECT_EQ(found, testing::describe_all({{"VELL0011", E,
                                          "nested more than 1024 elements deep, and the 2 lines under it",
                                          "flatten the structure: lines nested this deep are left out of the page",
                                          {}, {at, at + 3, static_cast<uint32_t>(max_nesting + 1),
                                               static_cast<uint32_t>(max_nesting + 1)}}}));
}

// Hostile sources only have to come back.
TEST(ParseRobustness, PathologicalSourcesReturn) {
  // Each line is one space deeper than the last, so 1 MiB holds over 1400 levels, which is past
  // the nesting limit. All of it still hangs from a single top-level node.
  std::string deep;
  for (size_t depth = 0; deep.size() < (1u << 20); ++depth) {
    deep.append(depth, ' ');
    deep += "card\n";
  }
  auto nested = parse(deep, Registry::builtin());
  EXPECT_EQ(nested.document.nodes.size(), 1u);

  std::string stepped;
  while (stepped.size() < (1u << 20)) stepped += "col\n  row\n    card\n   p x\n  btn Go\n";
  // The indentation goes 0, 2, 4, 3, 2 over and over, so `p x` steps back to a depth between its
  // neighbours' each time. From here on only returning matters, and the results are ignored.
  parse(stepped, Registry::core());

  std::string huge_line = "p";
  while (huge_line.size() < (1u << 20)) huge_line += " word {x} \"s\" #a";
  parse(huge_line, Registry::builtin());

  std::string attrs = "btn Go";
  // The names cycle through `a0` to `a9`, so the line has both very many attributes and very many
  // repeats of each name.
  for (int i = 0; i < 100000; ++i) attrs += " a" + std::to_string(i % 10) + "=1";
  parse(attrs, Registry::builtin());

  // A word of 1 MiB is tried first as a tag and then in a modifier's place, because both spots may
  // search for a similar known name. The last source puts a long run of spaces inside an action
  // that ends in a modifier.
  parse(std::string(1u << 20, 'q'), Registry::builtin());
  parse("btn " + std::string(1u << 20, 'q'), Registry::builtin());
  parse("btn >" + std::string(1u << 20, ' ') + "x primary", Registry::builtin());
}

// A long page is lexed and parsed in pieces; every way a line can continue
// the construct above it must survive a cut there, and the findings keep the
// lexer's first.
TEST(ParseLongPage, PiecesJoinAsOnePage) {
  // The single line here is the leading 1 in the line arithmetic further down. Changing the number
  // of lines in a block or a tail means changing that sum as well.
  std::string page = "page Long\n";
  std::string block;
  for (int i = 0; i < 400; ++i) {
    // The long card line makes each cut likely to fall just before the comment.
    block += "card \"" + std::string(300, 'a') + "\"\n// a margin comment\n  text Kept under its card\n\n";
  }
  std::string tail;
  for (int i = 0; i < 400; ++i) {
    tail += "raw\n  first\nx\n";  // `x` is an unknown tag
    tail += "list items\n\t\ttext {name}\n";  // a tab in the indentation
  }
  for (int copy = 0; copy < 8; ++copy) page += block;  // well past one piece
  for (int copy = 0; copy < 8; ++copy) page += tail;
  const ParseResult result = parse(page, Registry::builtin());

  size_t cards = 0;
  for (const Node& node : result.document.nodes) {
    // The tails add `raw`, `x` and `list` nodes at the top level, which are skipped here.
    if (node.tag != "card") continue;
    ++cards;
    // If a cut or the unindented comment detached the `text` line from its card, the child would
    // be missing here.
    ASSERT_EQ(node.children.size(), 1u);
    EXPECT_EQ(node.children[0].tag, "text");
  }
  EXPECT_EQ(cards, 3200u);

  // Every tab finding (the lexer's) precedes every unknown-tag finding (the parser's).
  size_t tabs = 0;
  bool parser_seen = false;
  for (const Diagnostic& d : result.diagnostics) {
    if (d.code() == "VELL0001") {
      EXPECT_FALSE(parser_seen);
      // Each tail's fifth line has two tabs; lines are numbered across pieces.
      EXPECT_EQ(d.span.line, 1u + 4u * 3200u + 5u + 5u * static_cast<uint32_t>(tabs / 2));
      ++tabs;
    } else if (d.code() == "VELL0030") {
      parser_seen = true;
    }
  }
  EXPECT_EQ(tabs, 2 * 3200u);
  // Without an unknown-tag finding the order check in the loop would pass without testing
  // anything.
  EXPECT_TRUE(parser_seen);
}

// The scan goes by the first word of a line and must not be misled by one that merely begins like
// a directive: `statements` is not `state`. The `js` check is looser and looks at indented lines
// too, so even `jsx` inside a `raw` block gives false.
TEST(ParseLongPage, DeclarationsLeadOnlyWhenNoLineCanDeclareLater) {
  struct Case {
    std::string source;
    bool lead;
  };
  const Case cases[] = {
      {"", true},
      {"page P\nstate s=1\n\n// note\ndef d\n  p x\ncard\n  p {s}\nstatements here\n", true},
      {"page P\ncard\n  p x\n  state s=1\n", true},   // indented: an element, not a directive
      {"page P\ncard\nstate s=1\n", false},
      {"card\npage P\n", false},
      {"card\non mount >x\n", false},
      {"card\nstore t=a|b\r\n", false},
      {"card\nstate\xc2\xa0\n", false},  // trailing white space is not part of the word
      {"card\n}state s=1\n", false},       // `}` yields no token, so `state` is the first
      {"card\n\"quoted\"\n", false},     // unsure lines count as directives
      {"\"quoted\"\nstate s=1\n", false},  // and as elements
      {"page P\njs\n  let a = 1;\n", false},
      {"page P\ncard\n  raw\n    jsx\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(declarations_lead(c.source), c.lead) << c.source;
}

}  // namespace
}  // namespace vell
