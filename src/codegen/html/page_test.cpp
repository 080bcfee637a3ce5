/*
 * Checks the HTML backend's output byte for byte, from a source string to the finished file and
 * its diagnostics. Most cases go through a local helper that looks a backend up by name and emits
 * the parsed document in one run, then compare the result with a page assembled from shared head,
 * body and end pieces. A change to the page's fixed markup therefore has to be made in those
 * pieces too. The last cases call the dedent step directly, without a document.
 */
#include "codegen/html/page.h"
#include "codegen/lookup.h"

#include <gtest/gtest.h>

#include "codegen/testing.h"
#include "codegen/theme.h"

namespace vell {
namespace {

using testing::doc;
using testing::html_gap;
using testing::messages;
using Strings = std::vector<std::string>;

BackendOutput emit(std::string_view backend, std::string_view source) {
  const std::unique_ptr<Backend> b = lookup_backend(backend);
  EXPECT_NE(b, nullptr) << backend;
  OutputBudget unlimited;
  return b->emit(doc(source), unlimited);
}

// Stops before the title, since title, description and stylesheet vary by case. It holds only for
// a page with the default `en` and no `dir`; PageValues spells its head out for that reason.
const std::string head_start =
    "<!doctype html>\n"
    "<html lang=\"en\">\n"
    "  <head>\n"
    "    <meta charset=\"utf-8\" />\n"
    "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />\n";
const std::string body_start = "  </head>\n  <body>\n    <main class=\"mx-auto max-w-3xl p-6\">\n";
const std::string page_end = "    </main>\n  </body>\n</html>\n";
const std::string h1_cls =
    "text-4xl font-semibold tracking-tight text-slate-900 dark:text-slate-100 sm:text-5xl";

TEST(HtmlBackend, LookupVariants) {
  const std::pair<const char*, std::pair<bool, StylesheetMode>> cases[] = {
      {"html", {false, StylesheetMode::Inline}},
      {"html-cdn", {false, StylesheetMode::Cdn}},
      {"html-bare", {false, StylesheetMode::Omit}},
      {"html-fragment", {true, StylesheetMode::Omit}},
  };
  for (const auto& [name, fields] : cases) {
    // The four variants share the name "html", so the cast to the concrete type is what lets their
    // two fields be told apart.
    const std::unique_ptr<Backend> b = lookup_backend(name);
    const auto* html = dynamic_cast<const Html*>(b.get());
    ASSERT_NE(html, nullptr) << name;
    EXPECT_EQ(html->fragment, fields.first) << name;
    EXPECT_EQ(html->stylesheet_mode, fields.second) << name;
    EXPECT_EQ(b->name(), "html");
  }
  for (const char* name : {"HTML", "Html", " html", "html ", "html-inline"}) {
    EXPECT_EQ(lookup_backend(name), nullptr) << name;
  }
}

TEST(HtmlPage, EmptyDocumentWithoutPageDirective) {
  const BackendOutput out = emit("html-bare", "");
  ASSERT_EQ(out.files.size(), 1u);
  EXPECT_EQ(out.files[0].path, "Page.html");
  EXPECT_FALSE(out.files[0].line_map.has_value());
  // With no nodes, nothing follows the opening `<main>`, so finish() puts the note there at the
  // depth of a top-level node, six spaces.
  EXPECT_EQ(out.files[0].contents, head_start + "    <title>Page</title>\n" + body_start +
                                       "      <!-- the document has no renderable elements -->\n" +
                                       page_end);
  EXPECT_TRUE(out.diagnostics.empty());
}

TEST(HtmlPage, PageValues) {
  const BackendOutput out = emit(
      "html-bare",
      "page \"todo list\" title=\"My tasks & notes\" lang=de dir=rtl description=\"A \\\"b\\\" & c\"\n"
      "h1 Hi\n");
  ASSERT_EQ(out.files.size(), 1u);
  EXPECT_EQ(out.files[0].path, "TodoList.html");
  EXPECT_EQ(out.files[0].contents,
            "<!doctype html>\n"
            "<html lang=\"de\" dir=\"rtl\">\n"
            "  <head>\n"
            "    <meta charset=\"utf-8\" />\n"
            "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />\n"
            "    <title>My tasks &amp; notes</title>\n"
            "    <meta name=\"description\" content=\"A &quot;b&quot; &amp; c\" />\n" +
                body_start + "      <h1 class=\"" + h1_cls + "\">Hi</h1>\n" + page_end);

  // Without a title the name is the title, as written.
  const BackendOutput named = emit("html-bare", "page \"todo list\"\n");
  EXPECT_NE(named.files[0].contents.find("    <title>todo list</title>\n"), std::string::npos);
  EXPECT_NE(named.files[0].contents.find("<html lang=\"en\">\n"), std::string::npos);
}

TEST(HtmlPage, StylesheetModes) {
  std::string style = "    <style>\n";
  const std::string_view css = builtin_stylesheet();
  size_t pos = 0;
  // Rebuilds the indented block without split_lines. A final line end adds no empty line, because
  // `pos` then equals the size and the loop stops. A '\r' would be kept here but dropped by the
  // writer, so the two agree only while the stylesheet has plain '\n' line ends.
  while (pos < css.size()) {
    size_t end = css.find('\n', pos);
    if (end == std::string_view::npos) end = css.size();
    style += "      ";
    style += css.substr(pos, end - pos);
    style += '\n';
    pos = end + 1;
  }
  style += "    </style>\n";
  const std::string title = "    <title>Page</title>\n";
  const std::string empty = "      <!-- the document has no renderable elements -->\n";
  EXPECT_EQ(emit("html", "").files[0].contents, head_start + title + style + body_start + empty + page_end);
  EXPECT_EQ(emit("html-cdn", "").files[0].contents,
            head_start + title +
                "    <!-- Play CDN: a preview convenience, not a production artifact. -->\n"
                "    <script src=\"" + std::string(play_cdn_address()) + "\"></script>\n" +
                body_start + empty + page_end);
  EXPECT_EQ(play_cdn_address().substr(0, 8), "https://");
}

TEST(HtmlPage, RuntimeNeedWarningsComeFirst) {
  const BackendOutput out = emit(
      "html-bare",
      "state count=0\nstate draft\nstate count=1\ntype T {x}\ndata todos:T[] GET /t\n"
      "data users:T[] GET /u\non mount >count = 1\non {draft} >count = 2\non mount >count = 3\n"
      "js\n  let a = 1\n");
  // The first three come from the writer's constructor, before any node is visited, so they
  // precede the `js` warning raised while the tree is written. Names are not deduplicated: `count`
  // is declared twice and listed twice.
  EXPECT_EQ(messages(out.diagnostics),
            (Strings{html_gap("`state` needs a runtime — the `html` backend emits the initial "
                              "value of `count`, `draft`, `count` and nothing updates it"),
                     html_gap("`data` needs a runtime — `todos`, `users` is not fetched, so its "
                              "repeaters render their empty state"),
                     html_gap("3 declared effect(s) need a runtime — nothing runs them, so the "
                              "page renders as it was on first paint"),
                     html_gap("a `js` block cannot run in the `html` backend, which emits no "
                              "JavaScript")}));
  EXPECT_EQ(out.diagnostics[0].span.line, 1u);
  EXPECT_EQ(out.diagnostics[1].span.line, 5u);
  EXPECT_EQ(out.diagnostics[2].span.line, 7u);
  EXPECT_NE(out.files[0].contents.find("<!-- the document has no renderable elements -->"),
            std::string::npos);
}

TEST(HtmlFragment, DedentedMarkup) {
  const std::string card = builtin_classes("card", {});
  const std::string p = builtin_classes("p", {});
  const BackendOutput out =
      emit("html-fragment", "page Demo title=\"T\"\nh1 Hi\ncard\n  p There\nraw\n  <b>\n      <i>deep</i>\n");
  ASSERT_EQ(out.files.size(), 1u);
  EXPECT_EQ(out.files[0].path, "Demo.html");
  // Top-level nodes are written six spaces deep and shifted left together, so relative depth
  // survives: `<i>` sits four columns right of `<b>` in the source and still does here.
  EXPECT_EQ(out.files[0].contents, "<h1 class=\"" + h1_cls + "\">Hi</h1>\n" + "<div class=\"" +
                                       card + "\">\n" + "  <p class=\"" + p + "\">There</p>\n" +
                                       "</div>\n" + "<b>\n" + "    <i>deep</i>\n");
  EXPECT_EQ(emit("html-fragment", "").files[0].contents,
            "<!-- the document has no renderable elements -->\n");
  EXPECT_EQ(emit("html-fragment", "js\n  x()\n").files[0].contents,
            "<!-- the document has no renderable elements -->\n");
}

TEST(DedentLines, Rules) {
  EXPECT_EQ(dedent_lines("      a\n        b\n"), "a\n  b\n");
  // The blank lines don't count towards the common indent, which is 4 from `a`; the two-space line
  // becomes empty and `b` keeps 6 - 4 = 2 spaces. The '\r' goes, and the last line gains its '\n'.
  EXPECT_EQ(dedent_lines("    a\r\n\n  \n      b"), "a\n\n\n  b\n");
  // Indent is counted in bytes, so a tab counts as one: the common indent is 1 and the second line
  // keeps one tab.
  EXPECT_EQ(dedent_lines("\ta\n\t\tb\n"), "a\n\tb\n");
  EXPECT_EQ(dedent_lines("x\n  y\n"), "x\n  y\n");
}

}  // namespace
}  // namespace vell
