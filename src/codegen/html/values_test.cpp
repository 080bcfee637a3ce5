/*
 * Checks how holes, literals and attributes are settled against small documents parsed from source
 * text. Most hole tests go through one helper that renders a text for a made-up node and returns
 * the result together with the warnings, so that both can be compared. No test sets a budget, so
 * only the unlimited path is run here. The cases fix exact output and exact warning text, and a
 * change of wording in the renderer has to be made here as well.
 */
#include "codegen/html/values.h"

#include <gtest/gtest.h>

#include <deque>

#include <cmath>
#include <limits>

#include "codegen/testing.h"

namespace vell {
namespace {

using testing::doc;
using testing::html_gap;
using testing::messages;

// Spelled out again because the renderer's own constant is local to its source file.
const std::string dash = "\xE2\x80\x94";

// Owns the warnings, so they can still be read after the context that collected them is gone.
struct Rendered {
  std::string text;
  DiagnosticList diagnostics;
};

Rendered render(const Document& document, std::string_view text) {
  Rendered r;
  Node node;
  node.tag = "p";
  // An arbitrary but recognisable span, which lets a test tell that a warning points at the node.
  node.span = Span{10, 20, 4, 1};
  // The context keeps references to the document and to the list in `r`, so both must outlive it.
  HtmlContext context{document, r.diagnostics};
  r.text = render_static_text(context, text, node);
  return r;
}

// Must match the wording in report_no_value; `inner` goes in untrimmed, as it does there.
std::string no_value(std::string_view inner) {
  return html_gap("`{" + std::string(inner) + "}` has no value at build time; rendered as an em dash");
}

TEST(RenderStaticText, BuildTimeValues) {
  const Document d = doc(
      "state name=\"Ada\"\nstate count=3\nstate on=true\nstate filter=all|open|done\n"
      "state empty\nstate pair=\"Tom & Jerry\"\ntype Todo {title}\ndata todos:Todo[] GET /api/todos\n");
  // Each of these has a value or no closed hole, so none may warn. `[{empty}]` shows that a state
  // without a value gives an empty text rather than a dash, and `a { b` that an unclosed brace is
  // kept as it stands.
  const std::pair<const char*, std::string> cases[] = {
      {"Hi {name}!", "Hi Ada!"},
      {"{count}", "3"},
      {"{on}", "true"},
      {"{filter}", "all"},
      {"{ name }", "Ada"},
      {"{todos.count} open", "0 open"},
      {"{todos.open.count}", "0"},
      {"[{empty}]", "[]"},
      {"{pair}", "Tom & Jerry"},  // unescaped: the caller escapes once
      {"a { b", "a { b"},
      {"no holes", "no holes"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    const Rendered r = render(d, text);
    EXPECT_EQ(r.text, expected) << text;
    EXPECT_TRUE(r.diagnostics.empty()) << text;
  }
}

TEST(RenderStaticText, HolesWithoutValueBecomeEmDashes) {
  const Document d = doc("state count=3\ntype Todo {title}\ndata todos:Todo[] GET /api/todos\n");
  // The second column is the hole's inner text as the warning quotes it, blanks included. `{a{b}`
  // ends at the first closing brace, and `{}` is a hole with an empty name.
  const std::pair<const char*, const char*> cases[] = {
      {"{todos.length}", "todos.length"},
      {"{count + 1}", "count + 1"},
      {"{ count.value }", " count.value "},
      {"{ x }", " x "},
      {"{a{b}", "a{b"},
      {"{}", ""},
  };
  for (const auto& [text, inner] : cases) {
    const Rendered r = render(d, text);
    EXPECT_EQ(r.text, dash) << text;
    ASSERT_EQ(r.diagnostics.size(), 1u) << text;
    const Diagnostic& w = r.diagnostics[0];
    EXPECT_EQ(w.message, no_value(inner));
    EXPECT_EQ(w.code(), "VELL0030");
    EXPECT_EQ(w.severity, Severity::Warning);
    EXPECT_EQ(w.help, "the emitted markup marks the gap with `data-vell-inert`; a construct that "
                      "needs a runtime cannot work in a no-JavaScript backend");
    EXPECT_EQ(w.span, (Span{10, 20, 4, 1}));  // the node's, not the hole's
  }
  // Several holes: warnings in text order, text between them kept.
  const Rendered r = render(d, "{x} and {count} and {y}}");
  EXPECT_EQ(r.text, dash + " and 3 and " + dash + "}");
  EXPECT_EQ(messages(r.diagnostics), (std::vector<std::string>{no_value("x"), no_value("y")}));
}

TEST(RenderStaticText, FirstStateDecidesAndResourceCountNeedsTheSuffix) {
  const Document d = doc("state a=1\nstate a=2\ntype T {x}\ndata rows:T[] GET /r\n");
  EXPECT_EQ(render(d, "{a}").text, "1");
  // Too short to end in ".count": the name alone is no resource count.
  EXPECT_EQ(render(d, "{rows}").text, dash);
}

TEST(RenderStaticText, OnlyAResourcesNameCounts) {
  // Many resources, one declared twice, counted from one context as a page's
  // holes are.
  std::string source = "state a=1\ntype T {x}\n";
  // Declares r0 to r49, which makes `r50` below the first name that is not a resource.
  for (int i = 0; i < 50; ++i) source += "data r" + std::to_string(i) + ":T[] GET /r\n";
  source += "data r7:T[] GET /again\n";
  const Document d = doc(source);
  DiagnosticList diagnostics;
  HtmlContext context{d, diagnostics};
  Node node;
  node.tag = "p";
  // A type and a state are declared names too, but `.count` gives "0" for resources alone; `r7`,
  // declared twice, still counts as one.
  const std::pair<const char*, std::string> cases[] = {
      {"{r0.count}", "0"}, {"{r49.count}", "0"}, {"{r7.count}", "0"},
      {"{r50.count}", dash}, {"{T.count}", dash}, {"{a.count}", dash},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(render_static_text(context, text, node), expected) << text;
  // One warning for each of the three dashes above; the three resource counts add none.
  EXPECT_EQ(diagnostics.size(), 3u);
}

TEST(LiteralText, Values) {
  // Builds the value by hand, so number formatting is tested apart from the parser.
  auto number = [](double x) {
    Value v;
    v.kind = Value::Kind::Number;
    v.number = x;
    return literal_text(v);
  };
  EXPECT_EQ(number(3), "3");
  EXPECT_EQ(number(3.0), "3");
  EXPECT_EQ(number(2.50), "2.5");
  EXPECT_EQ(number(0.125), "0.125");
  EXPECT_EQ(number(-4), "-4");
  // Exactly 1e15 fails the `< 1e15` test, so this goes through shortest_decimal and must still
  // come out without an exponent or a fraction.
  EXPECT_EQ(number(1e15), "1000000000000000");
  EXPECT_EQ(number(1e-7), "0.0000001");
  EXPECT_EQ(number(1e20), "100000000000000000000");
  EXPECT_EQ(number(std::numeric_limits<double>::infinity()), "inf");

  // The same value is reused with only some fields changed: at the end `text` still holds "email",
  // yet a flag gives none, since the kind alone decides.
  Value v;
  v.kind = Value::Kind::Bool;
  v.boolean = false;
  EXPECT_EQ(literal_text(v), "false");
  v.kind = Value::Kind::Binding;
  v.text = "photo.url";
  EXPECT_EQ(literal_text(v), "photo.url");
  v.kind = Value::Kind::Word;
  v.text = "email";
  EXPECT_EQ(literal_text(v), "email");
  v.kind = Value::Kind::Flag;
  EXPECT_EQ(literal_text(v), std::nullopt);
}

TEST(AttributeLookups, PropTextAndAccessibleLabel) {
  // Each document is kept: its nodes' texts live in it.
  std::deque<Document> docs;
  // A deque keeps references to its elements valid when it grows at the end, so a node returned
  // earlier survives later calls; a vector could move its documents.
  auto first = [&](std::string_view line) -> const Node& { return docs.emplace_back(doc(line)).nodes.at(0); };
  // prop_text hands back a binding's source; the BoundAttributes test shows the settled
  // counterpart.
  EXPECT_EQ(prop_text(first("img src={photo.url}").attrs, "src"), "photo.url");
  EXPECT_EQ(prop_text(first("progress value=40").attrs, "value"), "40");
  // `required` is present without a value and `kind` on the next line is absent; both give none.
  EXPECT_EQ(prop_text(first("input q required").attrs, "required"), std::nullopt);
  EXPECT_EQ(prop_text(first("input q").attrs, "kind"), std::nullopt);

  EXPECT_EQ(accessible_label(first("input q aria=\"Search\" placeholder=\"Type\"").attrs), "Search");
  // Here `aria` is a bare flag, so the lookup goes on to the placeholder.
  EXPECT_EQ(accessible_label(first("input q aria placeholder=\"Type\"").attrs), "Type");
  EXPECT_EQ(accessible_label(first("input q").attrs), std::nullopt);
}

TEST(Positionals, LinkTargetsAndTextParts) {
  const Document d = doc("link \"Docs\" #api /docs\nstat \"Users\" {users.count} primary\n");
  // The anchor stands before the route in the source and must stay there; the label "Docs" is
  // neither and is left out.
  EXPECT_EQ(link_targets(d.nodes.at(0).args), (std::vector<std::string>{"#api", "/docs"}));
  // The bare word `primary` is no text part, and the binding gets its braces back.
  EXPECT_EQ(html_text_parts(d.nodes.at(1).args),
            (std::vector<std::string>{"Users", "{users.count}"}));
}

TEST(BoundAttributes, SettledLikeAHole) {
  const Document d = doc("state photo=\"a.png\"\nimg src={photo} alt={pic.alt}\n");
  DiagnosticList diagnostics;
  HtmlContext context{d, diagnostics};
  // States are not among the nodes, so the image is the first one.
  const Node& img = d.nodes.at(0);
  EXPECT_EQ(html_attr_value(context, img, "src"), "a.png");
  EXPECT_TRUE(diagnostics.empty());
  // The source text is never the value: the attribute is left out instead.
  EXPECT_EQ(html_attr_value(context, img, "alt"), std::nullopt);
  // Exactly one warning in the list shows that the earlier lookup of `src` added none.
  EXPECT_EQ(messages(diagnostics), (std::vector<std::string>{no_value("pic.alt")}));
}

TEST(Defaults, Texts) {
  EXPECT_EQ(default_progress_label(), "Progress");
  EXPECT_EQ(default_input_type(), "text");
  EXPECT_EQ(default_progress_max(), "100");
}

}  // namespace
}  // namespace vell
