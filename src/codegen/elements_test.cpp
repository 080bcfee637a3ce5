/*
 * Checks what a tag and its node turn into: the HTML element, the fixed attributes, the label
 * text, the accepted names and their spelling per target. Small builders make nodes by hand, so no
 * parser is involved, though the attribute tests still depend on the shared registry. Most
 * attribute tests flatten the records into strings and compare whole lists, so an extra, missing
 * or reordered attribute fails them.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "codegen/lib.h"
#include "ast/text_testing.h"

namespace vell {
namespace {

// Kind and text are independent, which lets a test give the same word as a literal or as a
// modifier.
Arg arg(Arg::Kind kind, std::string text) {
  Arg a;
  a.kind = kind;
  a.text = kept_text(text);
  return a;
}

// The text stays empty for kinds tested without one, such as Flag and Number.
Attr attr(std::string name, Value::Kind kind, std::string text = {}) {
  Attr a;
  a.name = kept_text(name);
  a.value.kind = kind;
  a.value.text = kept_text(text);
  return a;
}

// Sets neither actions, text, lines nor children; tests that need those assign them afterwards.
Node node(std::string tag, std::vector<Arg> args = {}, std::vector<Attr> attrs = {}) {
  Node n;
  n.tag = kept_text(tag);
  n.args = std::move(args);
  n.attrs = std::move(attrs);
  return n;
}

// The records written as name="value" to compare them at a glance.
std::vector<std::string> attrs_of(const Node& n) {
  std::vector<std::string> out;
  // Values are joined without escaping, so this form is only for comparing and not for markup.
  for (const ElementAttr& a : element_attrs(n.tag, n).attributes) out.push_back(std::string(a.name) + "=\"" + std::string(a.value) + "\"");
  return out;
}

// The pairs are a sample of the table, chosen to include tags whose element has another name.
TEST(HtmlElement, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"h", "h2"},         {"metric", "p"},   {"sidebar", "aside"}, {"stat", "dl"},
      {"row", "div"},      {"skeleton", "div"}, {"avatar", "span"}, {"pagination", "nav"},
      {"toggle", "input"}, {"h3", "h3"},      {"btn", "button"},    {"link", "a"},
      {"hero", "header"},  {"divider", "hr"}, {"step", "li"},       {"menu", "ul"},
      {"stepper", "ol"},   {"label", "label"}, {"progress", "progress"}, {"section", "section"},
  };
  for (const auto& [tag, element] : cases) EXPECT_EQ(html_element(tag), element) << tag;
  // The lookup is exact: H1 fails on case although h1 has an element, and h4 has no row. The empty
  // tag would match if the table held an unfilled pair.
  for (const char* tag : {"tabs", "list", "table", "tier", "faq", "slot", "js", "raw", "H1", "h4", ""})
    EXPECT_FALSE(html_element(tag).has_value()) << tag;
}

// The type depends on two things, the primary modifier and the absence of actions, and the cases
// change one at a time.
TEST(ElementAttrs, Buttons) {
  Node submit = node("btn", {arg(Arg::Kind::Literal, "Save"), arg(Arg::Kind::Modifier, "primary")});
  EXPECT_EQ(attrs_of(submit), std::vector<std::string>{"type=\"submit\""});
  EXPECT_EQ(element_attrs("btn", submit).element, "button");
  // A copy of the submit button that differs only in its action, so the change of type can come
  // from nothing else.
  Node with_action = submit;
  with_action.actions = {"save"};
  EXPECT_EQ(attrs_of(with_action), std::vector<std::string>{"type=\"button\""});
  EXPECT_EQ(attrs_of(node("btn")), std::vector<std::string>{"type=\"button\""});
  // A literal that reads "primary" is not the modifier.
  EXPECT_EQ(attrs_of(node("btn", {arg(Arg::Kind::Literal, "primary")})),
            std::vector<std::string>{"type=\"button\""});
}

// Tags without fixed attributes are listed too, so that one added by mistake shows up.
TEST(ElementAttrs, FixedRolesOnlyFromTheTable) {
  using V = std::vector<std::string>;
  // A tag can lack an element and still be asked about; the answer is empty rather than an error.
  EXPECT_EQ(element_attrs("tabs", node("tabs")).element, std::nullopt);
  EXPECT_EQ(attrs_of(node("tabs")), V{});
  // Having an element does not imply attributes: progress is in the table and still gets none.
  EXPECT_EQ(attrs_of(node("progress")), V{});
  EXPECT_EQ(attrs_of(node("check")), V{"type=\"checkbox\""});
  // The order matters here, type before role.
  EXPECT_EQ(attrs_of(node("toggle")), (V{"type=\"checkbox\"", "role=\"switch\""}));
  EXPECT_EQ(attrs_of(node("menu")), V{"role=\"menu\""});
  EXPECT_EQ(attrs_of(node("alert")), V{"role=\"alert\""});
  EXPECT_EQ(attrs_of(node("toast")), (V{"role=\"status\"", "aria-live=\"polite\""}));
  EXPECT_EQ(attrs_of(node("toolbar")), V{"role=\"toolbar\""});
  EXPECT_EQ(attrs_of(node("breadcrumb")), V{"aria-label=\"Breadcrumb\""});
  EXPECT_EQ(attrs_of(node("pagination")), V{"aria-label=\"Pagination\""});
  EXPECT_EQ(attrs_of(node("card")), V{});
}

TEST(ElementAttrs, InputKind) {
  using V = std::vector<std::string>;
  EXPECT_EQ(attrs_of(node("input", {}, {attr("kind", Value::Kind::Word, "email")})),
            V{"type=\"email\""});
  // The type has to be known when the code is generated, so a binding cannot supply it.
  EXPECT_EQ(attrs_of(node("input", {}, {attr("kind", Value::Kind::Binding, "{k}")})),
            V{"type=\"text\""});
  EXPECT_EQ(attrs_of(node("input", {}, {attr("kind", Value::Kind::Number)})), V{"type=\"text\""});
  EXPECT_EQ(attrs_of(node("input")), V{"type=\"text\""});
  // Only the first kind counts.
  EXPECT_EQ(attrs_of(node("input", {}, {attr("kind", Value::Kind::Flag),
                                        attr("kind", Value::Kind::Word, "email")})),
            V{"type=\"text\""});
}

// Both attributes are written even when the node has neither.
TEST(ElementAttrs, Image) {
  using V = std::vector<std::string>;
  EXPECT_EQ(attrs_of(node("img")), (V{"src=\"\"", "alt=\"\""}));
  // The output order is src then alt, whatever order the node lists them in.
  EXPECT_EQ(attrs_of(node("img", {}, {attr("aria", Value::Kind::Str, "A cat"),
                                      attr("src", Value::Kind::Str, "/cat.png")})),
            (V{"src=\"/cat.png\"", "alt=\"A cat\""}));
  // With both present alt wins, though aria comes first in the node.
  EXPECT_EQ(attrs_of(node("img", {}, {attr("aria", Value::Kind::Str, "aria"),
                                      attr("alt", Value::Kind::Str, "alt")})),
            (V{"src=\"\"", "alt=\"alt\""}));
}

TEST(ElementAttrs, LinkHref) {
  using V = std::vector<std::string>;
  // The anchor is placed first to show that the kind decides and not the position.
  EXPECT_EQ(attrs_of(node("link", {arg(Arg::Kind::Anchor, "top"), arg(Arg::Kind::Route, "/about")})),
            V{"href=\"/about\""});
  EXPECT_EQ(attrs_of(node("link", {arg(Arg::Kind::Literal, "Top"), arg(Arg::Kind::Anchor, "top")})),
            V{"href=\"#top\""});
  // A literal is the link's text and not a target, so the default href is used.
  EXPECT_EQ(attrs_of(node("link", {arg(Arg::Kind::Literal, "Home")})), V{"href=\"#\""});
}

TEST(ElementAttrs, DialogLabels) {
  using V = std::vector<std::string>;
  EXPECT_EQ(attrs_of(node("modal")),
            (V{"role=\"dialog\"", "aria-modal=\"true\"", "aria-label=\"Dialog\""}));
  // An empty literal is still a title, so the default Dialog must not replace it.
  EXPECT_EQ(attrs_of(node("drawer", {arg(Arg::Kind::Literal, "")})),
            (V{"role=\"dialog\"", "aria-modal=\"true\"", "aria-label=\"\""}));
  // Values are plain text: each backend quotes them with its own writer.
  const ElementAttr label{"aria-label", "Say \"hi\" </script>\t"};
  // Index 2 is aria-label, which follows role and aria-modal. The quotes, tag and tab must come
  // through unescaped.
  EXPECT_EQ(element_attrs("modal", node("modal", {arg(Arg::Kind::Literal, std::string(label.value))})).attributes[2],
            label);
}

TEST(ElementAttrs, AuthoredTypeReplacesTheFixedOne) {
  using V = std::vector<std::string>;
  // The list is empty because it holds fixed attributes only; the authored type is not repeated in
  // it.
  EXPECT_EQ(attrs_of(node("btn", {}, {attr("type", Value::Kind::Word, "reset")})), V{});
  // A tag that does not accept type= keeps its own.
  EXPECT_EQ(attrs_of(node("check", {}, {attr("type", Value::Kind::Word, "radio")})),
            V{"type=\"checkbox\""});
}

TEST(WrittenLabelText, LiteralsOfAControlElseTheTextOfAFieldAndNeverOverAria) {
  // The binding between no label parts is skipped, the two literals are joined by one space, and
  // the text loses to them.
  Node check;
  check.tag = "check";
  check.args = {arg(Arg::Kind::Binding, "{on}"), arg(Arg::Kind::Literal, "Keep"),
                arg(Arg::Kind::Literal, "me")};
  check.text = "ignored";
  EXPECT_EQ(written_label_text(check), "Keep me");
  Node input;
  input.tag = "input";
  input.args = {arg(Arg::Kind::Literal, "email")};  // the bound state, no label
  EXPECT_EQ(written_label_text(input), std::nullopt);
  // The same node now has both a literal and text, and only the text becomes the label.
  input.text = "Email";
  EXPECT_EQ(written_label_text(input), "Email");
  // Adding aria to a node that just had a label shows that aria alone removes it.
  input.attrs.push_back(attr("aria", Value::Kind::Str, "Mail"));
  EXPECT_EQ(written_label_text(input), std::nullopt);
  // A paragraph has text but is not a field, so its text is content and not a label.
  Node p;
  p.tag = "p";
  p.text = "Prose";
  EXPECT_EQ(written_label_text(p), std::nullopt);
}

TEST(AcceptedAttribute, OnlyTheTagsOwnAndUniversalNamesAndNoHandlers) {
  // Each row is tag, name and expected answer. The pairs for placeholder and type show that
  // acceptance depends on the tag, while title passes even for an unknown tag.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"card", "title", true},   {"card", "id", true},        {"btn", "type", true},
      {"input", "placeholder", true}, {"card", "placeholder", false}, {"card", "type", false},
      {"card", "onclick", false}, {"btn", "onClick", false},  {"p", "ONLOAD", false},
      {"card", "class", false},  {"card", "style", false},    {"nosuchtag", "title", true},
      {"nosuchtag", "src", false},
  };
  for (const auto& [tag, name, accepted] : cases)
    EXPECT_EQ(accepted_attribute(tag, name), accepted) << tag << " " << name;
}

// Only JSX and DOM change the spelling; HTML returns the name as it was given.
TEST(AttributeSpelling, TargetsThatDiffer) {
  EXPECT_EQ(attribute_spelling("readonly", AttrTarget::Jsx), "readOnly");
  EXPECT_EQ(attribute_spelling("readonly", AttrTarget::Dom), "readOnly");
  EXPECT_EQ(attribute_spelling("readonly", AttrTarget::Html), "readonly");
  EXPECT_EQ(attribute_spelling("class", AttrTarget::Jsx), "className");
  EXPECT_EQ(attribute_spelling("for", AttrTarget::Jsx), "htmlFor");
  EXPECT_EQ(attribute_spelling("tabindex", AttrTarget::Jsx), "tabIndex");
  // A hyphenated name has no row and passes through unchanged.
  EXPECT_EQ(attribute_spelling("aria-label", AttrTarget::Jsx), "aria-label");
  EXPECT_TRUE(takes_text("title"));
  EXPECT_FALSE(takes_text("max"));
}

// The tree is row holding card holding one, then p, then two holding inner. The expected order is
// therefore one, two, inner.
TEST(CollectJsBlocks, PreOrderThroughChildren) {
  // Each node is completed before it is pushed into its parent, because push_back stores a copy
  // and later edits would not reach it.
  Node js1 = node("js");
  js1.lines = {"one"};
  Node js2 = node("js");
  js2.lines = {"two"};
  Node inner_js = node("js");
  inner_js.lines = {"inner"};
  js2.children.push_back(inner_js);
  Node card = node("card");
  card.children.push_back(js1);
  Node row = node("row");
  row.children.push_back(card);
  // The vector has a name because the returned pointers lead into it and are read below.
  const std::vector<Node> nodes{row, node("p"), js2};
  const auto blocks = collect_js_blocks(nodes);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(*blocks[0], std::vector<std::string>{"one"});
  EXPECT_EQ(*blocks[1], std::vector<std::string>{"two"});
  // Finding a js node does not stop the walk, so its children are searched as well.
  EXPECT_EQ(*blocks[2], std::vector<std::string>{"inner"});
  EXPECT_TRUE(collect_js_blocks({}).empty());
}

}  // namespace
}  // namespace vell
