/*
 * Checks the exact HTML and warnings that source text renders to, and how far a size limit holds
 * the writer back. Most tests go through render(), which parses a source, renders its root nodes
 * in order with one shared context, and returns the text together with the diagnostics. Expected
 * warnings are usually whole lists, so an extra, missing or reordered one fails the test. The
 * stack and budget tests build the document and context themselves, because they must choose the
 * stack or attach a budget. The last tests hold least_html_bytes against what append_html_node
 * writes for the same nodes at the same depth.
 */
#include "codegen/html/nodes.h"

#include <gtest/gtest.h>

#include "codegen/testing.h"
#include "codegen/theme.h"
#include "syntax/small_stack_testing.h"

namespace vell {
namespace {

using testing::doc;
using testing::html_gap;
using testing::messages;
using Strings = std::vector<std::string>;

// What one rendering produced. It owns both parts, so it can be returned after the document and
// context it came from are gone.
struct Out {
  std::string html;
  DiagnosticList diagnostics;
  // Reduces the diagnostics to their texts in the order they were reported, so a test can compare
  // them with a plain list of strings.
  Strings warnings() const { return messages(diagnostics); }
};

// Every root node of the source at depth 3, as the page renders them.
Out render(std::string_view source) {
  // Declared before the context, which reports into its diagnostics while the nodes are rendered.
  Out out;
  const Document d = doc(source);
  HtmlContext context{d, out.diagnostics};
  // The context is shared by all the roots on purpose: a title's heading level depends on headings
  // written earlier, so a new context per node would break TitlesNeverSkipAHeadingLevel. Depth 3
  // at two spaces each is why the expected lines start with six spaces and their children with
  // eight.
  for (const Node& node : d.nodes) out.html += render_html_node(context, node, 3);
  return out;
}

// These class lists are spelled out instead of being asked of builtin_classes, so changing the
// theme for these tags fails the tests here. Expectations built with builtin_classes follow the
// theme and check only that the right entry is used.
const std::string card = "rounded-xl border border-slate-200 dark:border-slate-800 bg-white "
                         "dark:bg-slate-900 p-6 shadow-sm";
const std::string p_cls = "mt-1 text-sm text-slate-500 dark:text-slate-400";
const std::string h1_cls =
    "text-4xl font-semibold tracking-tight text-slate-900 dark:text-slate-100 sm:text-5xl";
const std::string link_cls = "text-sm text-slate-600 dark:text-slate-400 hover:text-slate-900 "
                             "dark:hover:text-slate-100 focus:ring-2 focus:ring-slate-900 "
                             "dark:focus:ring-slate-100";
// The UTF-8 bytes of U+2014, which is written in element text wherever a `{...}` has no value at
// build time.
const std::string em_dash = "\xE2\x80\x94";

// A card without children still takes two lines, the closing tag on its own at the same indent.
// The default of six spaces matches the depth render() uses.
std::string empty_card(std::string_view indent = "      ") {
  return std::string(indent) + "<div class=\"" + card + "\">\n" + std::string(indent) + "</div>\n";
}

// Takes the expression without its braces and adds them itself: no_value("x") gives the warning
// about `{x}`.
std::string no_value(std::string_view inner) {
  return html_gap("`{" + std::string(inner) + "}` has no value at build time; rendered as an em dash");
}

// The one text for every condition that cannot be decided. Such a condition fails towards showing
// the element, so content is not lost without notice.
const std::string if_warning = html_gap(
    "`if=` cannot be evaluated without a runtime unless it is a plain state reference — the "
    "element is rendered");

// Quotes in the middle of bare text are ordinary characters and reach the output as `&quot;`, just
// as `&` and `<` are escaped.
TEST(RenderHtmlNode, TextElement) {
  const Out out = render("h1 Tasks\np Tom & \"Jerry\" <b\n");
  EXPECT_EQ(out.html, "      <h1 class=\"" + h1_cls + "\">Tasks</h1>\n" +
                          "      <p class=\"" + p_cls + "\">Tom &amp; &quot;Jerry&quot; &lt;b</p>\n");
  EXPECT_EQ(out.warnings(), Strings{});
}

// A `js` block is dropped with a warning, while `raw` for another target is dropped silently,
// since it was never meant for this backend.
TEST(RenderHtmlNode, JsAndRaw) {
  Out out = render("js\n  let x = 1\n");
  EXPECT_EQ(out.html, "");
  EXPECT_EQ(out.warnings(), (Strings{html_gap(
                                "a `js` block cannot run in the `html` backend, which emits no "
                                "JavaScript")}));
  out = render("raw react\n  <div>x</div>\n  <p>y</p>\n");
  EXPECT_EQ(out.html, "");
  EXPECT_TRUE(out.diagnostics.empty());
  // Raw lines are written unescaped and keep their indentation relative to the block. The body's
  // own two spaces are replaced by the six of depth 3, so `<i>`, two deeper in the source, comes
  // out at eight.
  out = render("raw\n  <b>x</b>\n    <i>y</i>\nraw html\n  <hr>\n");
  EXPECT_EQ(out.html, "      <b>x</b>\n        <i>y</i>\n      <hr>\n");
  EXPECT_TRUE(out.diagnostics.empty());
}

// A condition known to be false leaves a comment in place of the element, one known to be true
// leaves no trace, and an undecidable one renders the element and warns.
TEST(RenderHtmlNode, IfAttribute) {
  const std::string hidden =
      "      <!-- vell: `card` hidden — `if=` is false at initial state -->\n";
  // One state for each kind of initial value: a boolean, a non-zero number, an empty string, and
  // `b`, which is bound to another state and so has no literal value to test.
  const std::string states = "state open=false\nstate n=2\nstate s=\"\"\nstate b={open}\n";
  struct Case {
    // Placed after the state declarations; it may hold further lines, as the first case does to
    // give the card a child.
    const char* line;
    std::string html;
    bool warns;
  };
  // Truth follows JavaScript: 2 counts as true and the empty string as false. A plain state name
  // with at most one `!` is understood, with spaces allowed around it, so `{!!open}` and `{open &&
  // x}` are not evaluated. Bare `true` and `false` work, but `yes` and the quoted "open" do not.
  // In the last case `{!open}` alone would show the card, yet `if=false` still hides it.
  const Case cases[] = {
      {"card if={open}\n  p Secret {x}", hidden, false},  // the subtree reports nothing
      {"card if={!open}", empty_card(), false},
      {"card if={ ! open }", empty_card(), false},
      {"card if={n}", empty_card(), false},
      {"card if={!n}", hidden, false},
      {"card if={s}", hidden, false},
      {"card if=false", hidden, false},
      {"card if=true", empty_card(), false},
      {"card if={open && x}", empty_card(), true},
      {"card if={!!open}", empty_card(), true},
      {"card if={missing}", empty_card(), true},
      {"card if={b}", empty_card(), true},
      {"card if=yes", empty_card(), true},
      {"card if=\"open\"", empty_card(), true},
      {"card if=false if={!open}", hidden, false},
  };
  for (const Case& c : cases) {
    const Out out = render(states + c.line + "\n");
    EXPECT_EQ(out.html, c.html) << c.line;
    EXPECT_EQ(out.warnings(), c.warns ? Strings{if_warning} : Strings{}) << c.line;
  }
}

// A modal becomes an empty `template`, which browsers do not display. Its subtree is skipped
// entirely, so neither `{x}` nor the button's action adds a warning to the modal's own. `tabs`
// leaves no element at all.
TEST(RenderHtmlNode, RuntimeTagsAndTabs) {
  Out out = render("modal \"Confirm\"\n  p Are you sure {x}\n  btn OK >go()\n");
  EXPECT_EQ(out.html,
            "      <template data-vell-inert=\"needs runtime\" data-vell-tag=\"modal\"></template>\n");
  EXPECT_EQ(out.warnings(),
            (Strings{html_gap("`modal` needs a JavaScript runtime, and this backend emits none — "
                              "it is marked `data-vell-inert` rather than rendered as a visible "
                              "element that does nothing")}));
  out = render("state f=a|b\ntabs f\n  p A\n");
  EXPECT_EQ(out.html, "");
  EXPECT_EQ(out.warnings(),
            (Strings{html_gap("`tabs` switches state, which the `html` backend has no way to do")}));
}

TEST(RenderHtmlNode, Faq) {
  // Builds one expected entry. The answer paragraph is present even when the answer is empty, as
  // for a question without a bar.
  auto details = [](std::string_view q, std::string_view a, bool open) {
    return std::string(open ? "        <details class=\"py-3\" open>\n"
                            : "        <details class=\"py-3\">\n") +
           "          <summary class=\"cursor-pointer text-sm font-medium\">" + std::string(q) +
           "</summary>\n" + "          <p class=\"mt-2 text-sm text-slate-600\">" +
           std::string(a) + "</p>\n" + "        </details>\n";
  };
  // A line is split at its first bar, with the spaces around it trimmed: `A & B|C | D` gives the
  // question `A & B` and the answer `C | D`. Braces in these lines are plain text, so `{x}` stays
  // as written and no warning is raised.
  const std::string lines = "\n  Is it free? | Yes\n  Why {x}?\n  A & B|C | D\n";
  // `open` counts entries from 1, so 0 stands for all of them closed.
  auto faq = [&](int open) {
    return "      <div class=\"mt-8 divide-y divide-slate-200\">\n" +
           details("Is it free?", "Yes", open == 1) + details("Why {x}?", "", open == 2) +
           details("A &amp; B", "C | D", open == 3) + "      </div>\n";
  };
  // A value that is not a usable position closes every entry and is not reported: a sign with no
  // digits, a leading space, zero, a negative number, or twenty digits too large to hold. A
  // leading plus, quotes and `2.0` are accepted.
  const std::pair<const char*, int> cases[] = {
      {"faq open=2", 2}, {"faq open=+2", 2}, {"faq open=\"3\"", 3}, {"faq", 0},
      {"faq open=x", 0}, {"faq open=-1", 0}, {"faq open=0", 0},     {"faq open", 0},
      {"faq open=\"\"", 0}, {"faq open=\"+\"", 0}, {"faq open=\" 2\"", 0}, {"faq open=2.0", 2},
      {"faq open=99999999999999999999", 0},
  };
  for (const auto& [line, open] : cases) {
    const Out out = render(std::string(line) + lines);
    EXPECT_EQ(out.html, faq(open)) << line;
    EXPECT_TRUE(out.diagnostics.empty()) << line;
  }
}

// The list is fetched at run time, so a repeater has no rows here and writes just its empty state.
// The row template is not visited, which is why `{title}` raises no warning.
TEST(RenderHtmlNode, Repeaters) {
  const std::string head = "type T {title}\ndata tasks:T[] GET /t\nstate who=\"Ada\"\n";
  const std::string p =
      "      <p class=\"mt-10 text-center text-sm text-slate-500\" data-vell-inert=\"no data at "
      "build time\">";
  // The text of an `empty` child replaces the default sentence, with known states filled in and
  // the result escaped.
  Out out = render(head + "list tasks\n  text {title}\n  empty No tasks yet, {who} & co\n");
  EXPECT_EQ(out.html, p + "No tasks yet, Ada &amp; co</p>\n");
  EXPECT_TRUE(out.diagnostics.empty());
  out = render(head + "table tasks cols=\"Title\"\n  text {title}\n");
  EXPECT_EQ(out.html, p + "Nothing here yet.</p>\n");
  EXPECT_TRUE(out.diagnostics.empty());
  // Unlike the row template, the `empty` text is really written, so an unknown name in it becomes
  // an em dash and is reported.
  out = render(head + "list tasks\n  empty {nope}\n");
  EXPECT_EQ(out.html, p + em_dash + "</p>\n");
  EXPECT_EQ(out.warnings(), (Strings{no_value("nope")}));
}

TEST(RenderHtmlNode, Tier) {
  const std::string tier_cls = builtin_classes("tier", {});
  // Stops after `href=` so that each case can add its own address and label.
  const std::string cta = "        <a class=\"mt-4 inline-block rounded-md bg-slate-900 px-4 py-2 "
                          "text-sm font-medium text-white\" href=";
  // Body lines become list items as plain text, so `{x}` is kept as written and not reported.
  Out out = render("tier \"Pro\" \"$12\" \"For teams\" cta=\"Buy\" /checkout\n  Unlimited {x}\n  Support\n");
  EXPECT_EQ(out.html, "      <div class=\"" + tier_cls + "\">\n" +
                          "        <h3 class=\"font-medium\">Pro</h3>\n" +
                          "        <p class=\"mt-2 text-3xl font-semibold\">$12</p>\n" +
                          "        <ul class=\"mt-4 space-y-1 text-sm text-slate-600\">\n" +
                          "          <li>Unlimited {x}</li>\n" + "          <li>Support</li>\n" +
                          "        </ul>\n" + cta + "\"/checkout\">Buy</a>\n" + "      </div>\n");
  EXPECT_TRUE(out.diagnostics.empty());
  // With no route the link falls back to `#`. The action cannot run, and the warning is what tells
  // the page's writer so.
  out = render("tier \"Free\" cta=\"Go\" >buy()\n");
  EXPECT_EQ(out.html, "      <div class=\"" + tier_cls + "\">\n" +
                          "        <h3 class=\"font-medium\">Free</h3>\n" +
                          "        <ul class=\"mt-4 space-y-1 text-sm text-slate-600\">\n" +
                          "        </ul>\n" + cta + "\"#\">Go</a>\n" + "      </div>\n");
  EXPECT_EQ(out.warnings(), (Strings{html_gap(
                                "an action on a `tier`: its call to action is a link built from "
                                "`cta` and the route. Put a `btn` in a `card` instead")}));
  // Heading, price and link are each left out when not given, but the list is written even with no
  // items.
  out = render("tier\n");
  EXPECT_EQ(out.html, "      <div class=\"" + tier_cls + "\">\n" +
                          "        <ul class=\"mt-4 space-y-1 text-sm text-slate-600\">\n" +
                          "        </ul>\n      </div>\n");
}

// Every button is disabled, but only one with an action is reported, since a button without an
// action loses nothing.
TEST(RenderHtmlNode, ButtonsAndLinks) {
  const std::string btn = builtin_classes("btn", {});
  Out out = render("btn \"Save\"\nbtn \"Go {x}\" >go()\nbtn \"Back\" >back()\n");
  EXPECT_EQ(out.html,
            "      <button class=\"" + btn +
                "\" type=\"button\" disabled data-vell-inert=\"no runtime\">Save</button>\n" +
                "      <button class=\"" + btn + "\" type=\"button\" disabled data-vell-inert=\"no runtime\">Go " +
                em_dash + "</button>\n" + "      <button class=\"" + btn +
                "\" type=\"button\" disabled data-vell-inert=\"no runtime\">Back</button>\n");
  // The warning quotes the label as rendered, em dash included. The label is evaluated once for
  // both uses, so `{x}` is reported a single time, ahead of the action warning.
  EXPECT_EQ(out.warnings(),
            (Strings{no_value("x"),
                     html_gap("`btn Go " + em_dash +
                              "` has an action, and the `html` backend emits no JavaScript — "
                              "rendered disabled"),
                     html_gap("`btn Back` has an action, and the `html` backend emits no "
                              "JavaScript — rendered disabled")}));

  // On a link `#api` is the target, not an id, and it wins over the route beside it; with neither,
  // the address is `#`. Quotes in an address are percent-encoded as %22, while `&` is escaped as
  // in any attribute.
  out = render("link \"Docs\" #api /docs\nlink \"Top\"\nlink \"Q\" /a?b=\"c\"&d\n");
  EXPECT_EQ(out.html, "      <a class=\"" + link_cls + "\" href=\"#api\">Docs</a>\n" +
                          "      <a class=\"" + link_cls + "\" href=\"#\">Top</a>\n" +
                          "      <a class=\"" + link_cls +
                          "\" href=\"/a?b=%22c%22&amp;d\">Q</a>\n");
  out = render("link \"Go\" /x >track()\n");
  EXPECT_EQ(out.warnings(), (Strings{html_gap(
                                "`link` has an action, which needs a runtime the `html` backend "
                                "has not")}));
}

// None of these controls can work without a runtime, so each is made inert, and each still needs
// an accessible name in `aria-label`.
TEST(RenderHtmlNode, InputsAndTheirLabels) {
  const std::string input = builtin_classes("input", {});
  const std::string check = builtin_classes("check", {});
  const std::string toggle = builtin_classes("toggle", {});
  // readonly only where HTML allows it and it holds; other kinds are disabled.
  auto line = [](const std::string& cls, std::string_view type, std::string_view label) {
    // Knows just the text-like types that the cases below use. HTML allows readonly on others,
    // such as search or url, so a case with one of those has to extend this test.
    const bool text_like = type == "text" || type == "email";
    return "      <input class=\"" + cls + "\" type=\"" + std::string(type) + "\" aria-label=\"" +
           std::string(label) + (text_like ? "\" readonly" : "\" disabled") +
           " data-vell-inert=\"no runtime\" />\n";
  };
  struct Case {
    const char* source;
    std::string html;
  };
  // The name comes from `aria` if it has a value, then from the quoted strings joined by a space
  // or the text after the bar, then from the placeholder, and finally from the tag. The bare word
  // in `input email` is a binding and not a name, so that input is called "input".
  const Case cases[] = {
      {"input email", line(input, "text", "input")},
      {"input q kind=email aria=\"Search\" placeholder=\"Type\"", line(input, "email", "Search")},
      {"input q aria placeholder=\"Type & go\"", line(input, "text", "Type &amp; go")},
      // The label the analysis accepted is the label written.
      {"input q | Email", line(input, "text", "Email")},
      {"check \"Done\"", line(check, "checkbox", "Done")},
      {"check \"Done\" \"today\"", line(check, "checkbox", "Done today")},
      {"check | Remember {who}", line(check, "checkbox", "Remember Ada")},
      {"toggle", line(toggle, "checkbox", "toggle")},
      {"toggle \"Dark\" aria=\"Dark mode\"", line(toggle, "checkbox", "Dark mode")},
      {"input v kind=range | Volume", line(input, "range", "Volume")},
  };
  for (const Case& c : cases) {
    // The state is declared for every case, so `{who}` in a label resolves to Ada without a
    // warning.
    const Out out = render(std::string("state who=\"Ada\"\n") + c.source + "\n");
    EXPECT_EQ(out.html, c.html) << c.source;
    EXPECT_TRUE(out.diagnostics.empty()) << c.source;
  }
}

// An attribute bound to a state takes the state's initial value, so the browser never receives the
// braces as an address or a number.
TEST(RenderHtmlNode, BoundAttributesAreNeverTheirSourceText) {
  const std::string input = builtin_classes("input", {});
  const std::string img = builtin_classes("img", {});
  const std::string progress = builtin_classes("progress", {});
  Out out = render("state pic=\"cat.png\"\nstate pct=40\nimg src={pic} alt=\"A cat\"\n"
                   "progress value={pct} aria=\"Upload\"\n");
  EXPECT_EQ(out.html, "      <img class=\"" + img + "\" src=\"cat.png\" alt=\"A cat\" />\n" +
                          "      <progress class=\"" + progress +
                          "\" value=\"40\" max=\"100\" aria-label=\"Upload\"></progress>\n");
  EXPECT_TRUE(out.diagnostics.empty());

  // An attribute without a build-time value acts as if it were absent, plus one warning: the
  // progress bar loses its value, `kind` falls back to text, and the name is taken from the text
  // after the bar. An em dash would be wrong here, as it is neither an address nor an input type.
  out = render("img src={photo.url} alt=\"Photo\"\nprogress value={done.ratio}\n"
               "input q kind={k} aria={label} | Name\n");
  // An image with no source at build time gets the empty data URL, which
  // loads nothing as an empty src would but is a valid address.
  EXPECT_EQ(out.html, "      <img class=\"" + img + "\" src=\"data:,\" alt=\"Photo\" />\n" +
                          "      <progress class=\"" + progress +
                          "\" max=\"100\" aria-label=\"Progress\"></progress>\n" +
                          "      <input class=\"" + input +
                          "\" type=\"text\" aria-label=\"Name\" readonly data-vell-inert=\"no "
                          "runtime\" />\n");
  EXPECT_EQ(out.warnings(),
            (Strings{no_value("photo.url"), no_value("done.ratio"), no_value("k"), no_value("label")}));
}

TEST(RenderHtmlNode, ImageProgressSelect) {
  const std::string img = builtin_classes("img", {});
  const std::string progress = builtin_classes("progress", {});
  const std::string select = builtin_classes("select", {});
  // Backslashes in an address become %5C. An image's alt text comes from `aria` or its own text
  // and is otherwise written empty. `max` defaults to 100, and a bar without a value omits the
  // attribute.
  Out out = render("img src=\"C:\\dir\\a.png\"\nimg aria=\"Logo\"\nimg A red bicycle\n"
                   "progress value=40\nprogress \"Upload\" max=8\n");
  EXPECT_EQ(out.html,
            "      <img class=\"" + img + "\" src=\"C:%5Cdir%5Ca.png\" alt=\"\" />\n" +
                "      <img class=\"" + img + "\" src=\"data:,\" alt=\"Logo\" />\n" +
                "      <img class=\"" + img + "\" src=\"data:,\" alt=\"A red bicycle\" />\n" +
                "      <progress class=\"" + progress +
                "\" value=\"40\" max=\"100\" aria-label=\"Progress\"></progress>\n" +
                "      <progress class=\"" + progress +
                "\" max=\"8\" aria-label=\"Upload\"></progress>\n");
  EXPECT_TRUE(out.diagnostics.empty());

  // Options come from the state's members, with the first, its initial value, selected. A
  // placeholder serves both as the name and as a leading disabled option. `option` children
  // replace the state's members, one without text writes nothing, and a select with no state and
  // no children is left empty.
  out = render("state level=low|mid|high\nselect level placeholder=\"Pick one\"\n"
               "select level | Level\n  option A & B\n  option\nselect none\n");
  // Ends at `aria-label=` so that each of the three selects can continue with its own name.
  const std::string open = "      <select class=\"" + select + "\" aria-label=";
  EXPECT_EQ(out.html, open + "\"Pick one\" disabled data-vell-inert=\"no runtime\">\n" +
                          "        <option value=\"\" disabled>Pick one</option>\n" +
                          "        <option value=\"low\" selected>low</option>\n" +
                          "        <option value=\"mid\">mid</option>\n" +
                          "        <option value=\"high\">high</option>\n" + "      </select>\n" +
                          open + "\"Level\" disabled data-vell-inert=\"no runtime\">\n" +
                          "        <option value=\"A &amp; B\">A &amp; B</option>\n" +
                          "      </select>\n" + open +
                          "\"select\" disabled data-vell-inert=\"no runtime\">\n" +
                          "      </select>\n");
  EXPECT_TRUE(out.diagnostics.empty());
}

// The placeholder feeds both the name and the first option, yet is evaluated once. When it has no
// value the option line is dropped and the name falls back to "select".
TEST(RenderHtmlNode, BoundSelectPlaceholderWarnsOnce) {
  const Out out = render("state level=a|b\nselect level placeholder={hint}\n");
  EXPECT_EQ(out.html, "      <select class=\"" + builtin_classes("select", {}) +
                          "\" aria-label=\"select\" disabled data-vell-inert=\"no runtime\">\n" +
                          "        <option value=\"a\" selected>a</option>\n" +
                          "        <option value=\"b\">b</option>\n" + "      </select>\n");
  EXPECT_EQ(out.warnings(), (Strings{no_value("hint")}));
}

TEST(RenderHtmlNode, Stat) {
  const std::string head = "type U {name}\ndata users:U[] GET /u\nstate up=\"+5%\"\n";
  // Builds the expected block with the modifier passed to every part, since `primary` can change
  // the classes of each. No delta means no third line, which is different from an empty one.
  auto stat = [](std::string_view mod, std::string_view label, std::string_view value,
                 std::optional<std::string_view> delta) {
    std::vector<std::string_view> mods;
    if (!mod.empty()) mods.push_back(mod);
    std::string out = "      <dl class=\"" + builtin_classes("stat", mods) + "\">\n" +
                      "        <dt class=\"" + builtin_classes("stat-label", mods) + "\">" +
                      std::string(label) + "</dt>\n" + "        <dd class=\"" +
                      builtin_classes("stat-value", mods) + "\">" + std::string(value) + "</dd>\n";
    if (delta) {
      out += "        <dd class=\"" + builtin_classes("stat-delta", mods) + "\">" +
             std::string(*delta) + "</dd>\n";
    }
    return out + "      </dl>\n";
  };
  // A list not yet fetched counts as empty, so its `count` is a known 0 and gives no warning.
  Out out = render(head + "stat \"Users\" {users.count}\n");
  EXPECT_EQ(out.html, stat("", "Users", "0", std::nullopt));
  EXPECT_TRUE(out.diagnostics.empty());
  // The label and value lines are kept even when both are empty, as the second stat shows.
  out = render(head + "stat \"Growth\" \"12\" primary delta=\"{up} & more\"\nstat delta={up}\n");
  EXPECT_EQ(out.html, stat("primary", "Growth", "12", "+5% &amp; more") + stat("", "", "", "+5%"));
  // An unknown label or value shows an em dash, but an unknown delta drops its line; all three are
  // still reported.
  out = render(head + "stat {a} {b} delta={c}\n");
  EXPECT_EQ(out.html, stat("", em_dash, em_dash, std::nullopt));
  EXPECT_EQ(out.warnings(), (Strings{no_value("a"), no_value("b"), no_value("c")}));
}

// A skeleton closes on the same line, unlike an empty card, which takes two.
TEST(RenderHtmlNode, SimpleElements) {
  const Out out = render("divider\nskeleton\n");
  EXPECT_EQ(out.html, "      <hr class=\"" + builtin_classes("divider", {}) + "\" />\n" +
                          "      <div class=\"" + builtin_classes("skeleton", {}) + "\"></div>\n");
}

TEST(RenderHtmlNode, GenericContainers) {
  // The quoted string becomes the title and the text after the bar a paragraph, both ahead of the
  // children. The `x` nested under `p` adds nothing to the output.
  Out out = render("state name=\"Ada\"\ncard \"Team\" | {name} joined\n  p Hello\n    x\n");
  EXPECT_EQ(out.html, "      <div class=\"" + card + "\">\n" +
                          "        <h3 class=\"font-medium\">Team</h3>\n" +
                          "        <p class=\"mt-1 text-sm text-slate-500\">Ada joined</p>\n" +
                          "        <p class=\"" + p_cls + "\">Hello</p>\n" + "      </div>\n");

  // A lone `{x}` counts as the title, and the heading is kept with an em dash when its value is
  // unknown.
  out = render("card {x}\n");
  EXPECT_EQ(out.html, "      <div class=\"" + card + "\">\n" +
                          "        <h3 class=\"font-medium\">" + em_dash + "</h3>\n" +
                          "      </div>\n");
  EXPECT_EQ(out.warnings(), (Strings{no_value("x")}));

  // On a container `#billing` sets the id, but an explicit `id=` is the one kept when both are
  // given.
  out = render("card #billing\ncard id=main #billing\ncard id=\"a\\\"b\"\n");
  EXPECT_EQ(out.html, "      <div class=\"" + card + "\" id=\"billing\">\n      </div>\n" +
                          "      <div class=\"" + card + "\" id=\"main\">\n      </div>\n" +
                          "      <div class=\"" + card + "\" id=\"a&quot;b\">\n      </div>\n");

  // Tags without an element are divs; no role is added.
  out = render("row\n  col\n    alert \"Careful\"\n");
  EXPECT_EQ(out.html, "      <div class=\"" + builtin_classes("row", {}) + "\">\n" +
                          "        <div class=\"" + builtin_classes("col", {}) + "\">\n" +
                          "          <div class=\"" + builtin_classes("alert", {}) + "\">\n" +
                          "            <h3 class=\"font-medium\">Careful</h3>\n" +
                          "          </div>\n        </div>\n      </div>\n");
}

// HTML allows only `li` as element content of `ul` and `ol` here, so each child of a menu is
// wrapped in one. The `js` child writes nothing and must not leave an empty item behind.
TEST(RenderHtmlNode, ListElementsHoldOnlyItems) {
  const std::string menu = builtin_classes("menu", {});
  const std::string stepper = builtin_classes("stepper", {});
  const std::string step = builtin_classes("step", {});
  Out out = render("menu\n  link \"Intro\" /docs\n  divider\n  js\n    x()\n  card\n    p Hi\n");
  EXPECT_EQ(out.html, "      <ul class=\"" + menu + "\">\n" + "        <li>\n" +
                          "          <a class=\"" + link_cls + "\" href=\"/docs\">Intro</a>\n" +
                          "        </li>\n" + "        <li>\n" + "          <hr class=\"" +
                          builtin_classes("divider", {}) + "\" />\n" + "        </li>\n" +
                          "        <li>\n" + "          <div class=\"" + card + "\">\n" +
                          "            <p class=\"" + p_cls + "\">Hi</p>\n" +
                          "          </div>\n" + "        </li>\n" + "      </ul>\n");
  // The title and text need items of their own for the same reason. A `step` already is an `li`,
  // so it is not wrapped again.
  out = render("stepper \"Order\" | Step 1 of 2\n  step Cart\n  step Pay\n");
  EXPECT_EQ(out.html, "      <ol class=\"" + stepper + "\">\n" +
                          "        <li><h3 class=\"font-medium\">Order</h3></li>\n" +
                          "        <li><p class=\"mt-1 text-sm text-slate-500\">Step 1 of 2</p></li>\n" +
                          "        <li class=\"" + step + "\">Cart</li>\n" + "        <li class=\"" +
                          step + "\">Pay</li>\n" + "      </ol>\n");
}

TEST(RenderHtmlNode, TitlesNeverSkipAHeadingLevel) {
  // A title goes one level below the heading it falls under: A is h2 after the h1, B inside it is
  // h3, C is back at h2 because it is beside A, and D is h3 after the h2.
  const Out out = render("h1 Top\ncard \"A\"\n  card \"B\"\ncard \"C\"\nh2 Sub\ntier \"D\"\n");
  std::vector<std::string> headings;
  size_t pos = 0;
  // Collects three characters at every `<h`, then steps past the match so the search moves on. A
  // divider's `<hr` would be collected too, so the source must not contain one.
  while ((pos = out.html.find("<h", pos)) != std::string::npos) {
    headings.push_back(out.html.substr(pos, 3));
    ++pos;
  }
  EXPECT_EQ(headings, (Strings{"<h1", "<h2", "<h3", "<h2", "<h2", "<h3"}));
  // With no heading before it, a title is an h3.
  EXPECT_NE(render("card \"A\"\n").html.find("<h3 class=\"font-medium\">A</h3>"), std::string::npos);
}

// Here `empty` is an ordinary themed paragraph, without the inert mark that a repeater puts on its
// empty text.
TEST(RenderHtmlNode, EmptyOutsideARepeaterIsAParagraph) {
  const Out out = render("card\n  empty Nothing yet.\n");
  EXPECT_EQ(out.html, "      <div class=\"" + card + "\">\n" + "        <p class=\"" +
                          builtin_classes("empty", {}) + "\">Nothing yet.</p>\n" + "      </div>\n");
}

TEST(RenderHtmlNode, WarningOrder) {
  // A node's own warnings, its descendants', then its action warning.
  const Out out = render("form | {a} >save()\n  btn \"Add\" >add()\n  p {b}\n");
  EXPECT_EQ(out.warnings(),
            (Strings{no_value("a"),
                     html_gap("`btn Add` has an action, and the `html` backend emits no "
                              "JavaScript — rendered disabled"),
                     no_value("b"),
                     html_gap("`form` has an action, which needs a runtime the `html` backend "
                              "has not")}));
  // The text comparison does not cover severity, so it is checked on its own: a gap must be a
  // warning, not an error.
  for (const Diagnostic& d : out.diagnostics) EXPECT_EQ(d.severity, Severity::Warning);
}

TEST(RenderHtmlNode, DeepNestingNeedsNoDeepStack) {
  std::string source;
  const size_t depth = max_nesting;  // the deepest tree the parser builds
  // Each card is indented two spaces more than the one before, which makes it that card's child.
  for (size_t i = 0; i < depth; ++i) {
    source.append(2 * i, ' ');
    source += "card\n";
  }
  const Document d = doc(source);
  DiagnosticList diagnostics;
  HtmlContext context{d, diagnostics};
  std::string html;
  // Only the rendering runs on the 64 KB stack; parsing is done beforehand. Giving each level of
  // nesting its own call frames could exhaust it, so keep the walk from recursing by depth.
  testing::on_small_stack(64 * 1024, [&] { html = render_html_node(context, d.nodes.at(0), 0); });
  // Every card adds one opening and one closing line, so a tree cut short shows up in the count.
  EXPECT_EQ(std::count(html.begin(), html.end(), '\n'), static_cast<long>(2 * depth));
  EXPECT_EQ(html.substr(html.size() - 7), "</div>\n");
}

// A node that repeats a declaration, or one value, thousands of times stops
// within one step of the limit instead of being written whole.
TEST(RenderHtmlNode, StopsOnceTheBudgetIsSpent) {
  std::string options = "page P\nstate f=";
  for (int i = 0; i < 4000; ++i) options += (i ? "|v" : "v") + std::to_string(i);
  std::string selects = "col\n";
  for (int i = 0; i < 4000; ++i) selects += "  select f | F\n";
  // 16000 bytes repeated by 16000 holes would make 256,000,000 bytes from a source of about 64 KB.
  const std::string value(16000, 'x');
  std::string holes = "p ";
  for (int i = 0; i < 16000; ++i) holes += "{s}";
  // Each source is paired with how far past the limit the output may go. An option line here is
  // about 41 bytes: 4 of indent, 27 of markup and newline, and a member such as v3999 twice. 4000
  // of them come to some 164000, within the 200000 allowed.
  const std::pair<std::string, size_t> cases[] = {
      // One select writes some 4000 option lines, the most one step adds.
      {options + "\n" + selects, 200000},
      {"page P\nstate s=\"" + value + "\"\n" + holes + "\n", value.size()},
  };
  for (const auto& [source, step] : cases) {
    const Document d = testing::doc(source);
    DiagnosticList diagnostics;
    OutputBudget budget(1 << 20);
    HtmlContext context{d, diagnostics};
    // The context keeps only the address, so the budget must live as long as the rendering does.
    // render() never sets it.
    context.budget = &budget;
    std::string out;
    // The loop does not stop when the budget runs out, so the size check also covers nodes that
    // are reached afterwards.
    for (const Node& node : d.nodes) append_html_node(context, node, 0, out);
    EXPECT_TRUE(budget.exceeded());
    EXPECT_LE(out.size(), (1u << 20) + step);
  }
  // A text that cannot fit is known by its length before any of it is
  // copied: none of the 256 MB is made.
  const Document d = testing::doc("page P\nstate s=\"" + value + "\"\n" + holes + "\n");
  DiagnosticList diagnostics;
  OutputBudget budget(1 << 20);
  HtmlContext context{d, diagnostics};
  context.budget = &budget;
  std::string out;
  append_html_node(context, d.nodes[0], 0, out);
  EXPECT_TRUE(budget.exceeded());
  // Room for the paragraph's tags, about 64 bytes with its classes, but not for even one of the
  // 16000-byte values.
  EXPECT_LT(out.size(), 128u) << out.substr(0, 128);
}

// The floor is never more than what is written, wherever the select stands
// and whatever its options hold, so a page it turns away would have crossed
// the budget anyway; and it sees the options a select repeats.
TEST(LeastHtmlBytes, NeverMoreThanIsWritten) {
  // Covers selects at the root, nested and inside list items, members that change length when
  // escaped (`<` becomes `&lt;`), hidden selects, selects with their own options, parents that may
  // drop their children, and selects that name no known state. Counting options that are not
  // written would push the floor too high.
  const std::string cases[] = {
      "state f=a|b|c\nselect f | F\n",
      "state f=a|b|c\ncol\n  row\n    select f\n",
      "state f=a|b|c\nsteps\n  select f\n",
      "state f=\"<&>\"|\"\xF3\xBF\xBF\xBE\"|\"\xC2\x85\"|\"\x7F\"\nselect f\n",
      "state f=a|b\nstate on=false\ncol if={on}\n  select f\nselect f if={on}\nselect f if=false\n",
      "state f=a|b\nselect f\n  option x\n  option y\n",
      "state f=a|b\nmodal\n  select f\ntabs\n  select f\nlist f\n  select f\np\n  select f\n",
      "state f=a|b\nselect g\nselect {f}\nselect\n",
  };
  for (const std::string& body : cases) {
    const Document d = doc("page P\n" + body);
    DiagnosticList diagnostics;
    HtmlContext context{d, diagnostics};
    std::string out;
    for (const Node& node : d.nodes) append_html_node(context, node, 3, out);
    // Made anew for each document, because its keys are pointers to that document's states and
    // mean nothing for the next one.
    OptionBytes sizes;
    EXPECT_LE(least_html_bytes(d, d.nodes, 3, sizes), out.size()) << body;
  }
  // A floor of zero would pass every check above, so this one demands an exact figure. A line
  // counts as 43 bytes: 27 of markup and newline, 8 for the four-letter member written twice, and
  // 8 of indent. Four lines make 172. The written lines are indented by ten, which keeps the floor
  // below them.
  const Document d = doc("page P\nstate f=aaaa|bbbb\ncol\n  select f\n  select f\n");
  OptionBytes sizes;
  // Two option lines of 35 bytes at depth 4, each select.
  EXPECT_EQ(least_html_bytes(d, d.nodes, 3, sizes), 2 * 2 * (29 + 8 + 6));
}

// 4000 selects over a 4000-member domain: the floor of the first selects
// alone is past the budget, so the writer stops before writing any of them.
TEST(LeastHtmlBytes, SeesTheRepeatedOptionsPastTheBudget) {
  std::string source = "page P\nstate f=";
  for (int i = 0; i < 4000; ++i) source += (i ? "|v" : "v") + std::to_string(i);
  source += "\n";
  for (int i = 0; i < 4000; ++i) source += "select f | F\n";
  const Document d = doc(source);
  const uint64_t limit = OutputBudget::for_source(source.size()).limit();
  // 200 of the 4000 selects are enough: each repeats about 170 KB of options, some 34 MB together.
  // The nodes are copied, but the states they refer to are still looked up in `d`.
  const std::vector<Node> first(d.nodes.begin(), d.nodes.begin() + 200);
  OptionBytes sizes;
  EXPECT_GT(least_html_bytes(d, first, 3, sizes), limit);
  EXPECT_EQ(sizes.size(), 1u);  // one sum for the state, not one per select
}

}  // namespace
}  // namespace vell
