/*
 * Pins down which markup counts as inert and the exact phrase given for the first hazard. One-text
 * cases go through a small wrapper around raw_markup_hazard, while cases about joined lines pass
 * the list directly. The last test works one layer up, on raw_block_writable, where the document's
 * level decides whether the markup is checked at all and a refusal turns into a Warning. Phrases
 * are compared whole, so rewording a message in the checker breaks these tests.
 */
#include "codegen/raw_markup.h"
#include "ast/text_testing.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vell {
namespace {

// The text becomes a single list entry, so a line break inside a case belongs to that entry and is
// not a boundary between two lines.
std::optional<std::string> hazard(std::string text, RawTarget target = RawTarget::Html) {
  return raw_markup_hazard({kept_text(text)}, target);
}

TEST(RawMarkup, StaticMarkupIsInert) {
  // A scheme must start with a letter, so `1a:b` counts as a relative address. An image data URL
  // passes in `src`, though `data:` is refused in `href` below. The table omits `tbody`, which an
  // HTML5 parser inserts by itself; that must not count as a hazard.
  for (const char* markup : {
           "",
           "plain text &amp; <b>bold</b>, &lt;script&gt; as text",
           "<p>Hello <a href=\"https://example.com/a?b=1&c=2\" title=\"x\">link</a></p>",
           "<a href=\"/relative\">r</a><a href=\"#top\">t</a><a href=\"mailto:a@b.c\">m</a>",
           "<a href=\"HTTP://EXAMPLE.COM\">upper-case scheme</a><a href=\"1a:b\">not a scheme</a>",
           "<img src=\"data:image/png;base64,AAAA\" alt=\"\" width=\"2\" height=\"2\">",
           "<table><tr><th colspan=\"2\">h</th></tr><tr><td rowspan=1>a</td><td>b</td></tr></table>",
           "<ul><li>a</li></ul><ol><li>b</li></ol><dl><dt>t</dt><dd>d</dd></dl>",
           "<div class=c id=i lang=en dir=rtl role=note aria-label=x data-k=v><span>s</span></div>",
           "<h1>1</h1><h6>6</h6><br><hr><pre><code>x</code></pre><blockquote>q</blockquote>",
           "<figure><img src=\"a.png\" alt=\"a\"><figcaption>c</figcaption></figure>",
           "<small>s</small><sup>1</sup><sub>2</sub><em>e</em><strong>s</strong><i>i</i>",
       }) {
    EXPECT_EQ(hazard(markup), std::nullopt) << markup;
  }
  // Without braces, ordinary markup spread over several lines is as inert for a script target as
  // for HTML.
  EXPECT_EQ(raw_markup_hazard({"<ul>", "  <li>a</li>", "</ul>"}, RawTarget::Script), std::nullopt);
}

TEST(RawMarkup, ExecutableMarkupIsNamed) {
  struct Case {
    const char* markup;
    const char* found;
  };
  // A named element or attribute wins over a parse error: `<<script>` has a stray `<`, yet the
  // script is reported. Addresses are judged after character references are decoded, so
  // `JaVa&#x09;Script&colon;` loses its tab, is lower-cased and reads as `javascript:`. With
  // backticks, the whole of "`x`onerror=alert(1)" is one unquoted value, so no `onerror` attribute
  // exists and only the parse error is left to report.
  const Case cases[] = {
      {"<script>alert(1)</script>", "the element `<script>`"},
      {"<ScRiPt>alert(1)</sCrIpT>", "the element `<script>`"},
      {"<p>ok</p><img src=x onerror=alert(1)>", "the attribute `onerror` on `<img>`"},
      {"<IMG SRC=x ONERROR=alert(1)>", "the attribute `onerror` on `<img>`"},
      {"<a href=\"javascript:alert(1)\">x</a>", "the address scheme `javascript:` in `href`"},
      {"<a href=\" JaVa&#x09;Script&colon;alert(1)\">x</a>", "the address scheme `javascript:` in `href`"},
      {"<a href=\"java\nscript:alert(1)\">x</a>", "the address scheme `javascript:` in `href`"},
      {"<a href=\"data:image/png,x\">x</a>", "the address scheme `data:` in `href`"},
      {"<img src=\"data:text/html,<script>alert(1)</script>\">", "the address scheme `data:` in `src`"},
      {"<a href=\"vbscript:x\">x</a>", "the address scheme `vbscript:` in `href`"},
      {"<svg onload=alert(1)>", "the element `<svg>`"},
      {"<math><mi>x</mi></math>", "the element `<math>`"},
      {"<iframe srcdoc=\"&lt;script&gt;alert(1)&lt;/script&gt;\"></iframe>", "the element `<iframe>`"},
      {"<div srcdoc=x>", "the attribute `srcdoc` on `<div>`"},
      {"<style>*{}</style>", "the element `<style>`"},
      {"<p style=\"color:red\">x</p>", "the attribute `style` on `<p>`"},
      {"<object data=x></object>", "the element `<object>`"},
      {"<embed src=x>", "the element `<embed>`"},
      {"<form action=x><button>b</button></form>", "the element `<form>`"},
      {"<base href=\"https://evil.example/\">", "the element `<base>`"},
      {"<meta http-equiv=refresh content=\"0;url=javascript:alert(1)\">", "the element `<meta>`"},
      {"<link rel=stylesheet href=x>", "the element `<link>`"},
      {"<template><script>alert(1)</script></template>", "the element `<template>`"},
      {"<x-widget>w</x-widget>", "the element `<x-widget>`"},
      {"<!-- note -->", "a comment"},
      // What a tokenizer reads as a script even though it looks broken.
      {"<script\n>alert(1)</script>", "the element `<script>`"},
      {"<script/x>alert(1)</script>", "the element `<script>`"},
      {"<<script>alert(1)//<</script>", "the element `<script>`"},
      {"<img src=\"x\"/onerror=alert(1)>", "the attribute `onerror` on `<img>`"},
      {"<img src=`x`onerror=alert(1)>", "markup the HTML parser reports an error for"},
      {"<a href=\"page:1\">x</a>", "the address scheme `page:` in `href`"},
      // Inert elements that the parser still calls broken.
      {"<a href=\"x", "markup the HTML parser reports an error for"},
      {"<p>a</p></div><p>b</p>", "markup the HTML parser reports an error for"},
      {"<b id=1 id=2>x</b>", "markup the HTML parser reports an error for"},
  };
  for (const Case& c : cases) {
    const auto found = hazard(c.markup);
    // Stops the test before an empty optional would be dereferenced on the next line.
    ASSERT_TRUE(found.has_value()) << c.markup;
    EXPECT_EQ(*found, c.found) << c.markup;
  }
}

TEST(RawMarkup, NulInsideTextIsAParseError) {
  // The length is explicit because a string built from the bare literal would end at the NUL and
  // hold just `<p>a`. The 10 counts the NUL as one character.
  EXPECT_EQ(hazard(std::string("<p>a\0b</p>", 10)), "markup the HTML parser reports an error for");
}

TEST(RawMarkup, BracesAreCodeOnlyInScriptMarkup) {
  EXPECT_EQ(hazard("<p>{alert(1)}</p>"), std::nullopt);
  EXPECT_EQ(hazard("<p>{alert(1)}</p>", RawTarget::Script),
            "the character `{`, which opens or closes code there");
  // The brace stands alone on the second line, so the search has to cover more than the first.
  EXPECT_EQ(raw_markup_hazard({"<p>a</p>", "}"}, RawTarget::Script),
            "the character `}`, which opens or closes code there");
  EXPECT_EQ(hazard("<p className=\"note\">x</p>", RawTarget::Script), std::nullopt);
  // The HTML parser lower-cases attribute names, which is why the phrase says `classname`.
  EXPECT_EQ(hazard("<p className=\"note\">x</p>"), "the attribute `classname` on `<p>`");
  // A reference to a brace is text in JSX and Svelte as well.
  EXPECT_EQ(hazard("<p>&#123;x&#125;</p>", RawTarget::Script), std::nullopt);
}

TEST(RawMarkup, LinesAreReadAsOneText) {
  // A tag split over lines is still one tag.
  EXPECT_EQ(raw_markup_hazard({"<img src=x", "onerror=alert(1)>"}, RawTarget::Html),
            "the attribute `onerror` on `<img>`");
  // The line break ends the tag name, leaving an element `scr` with an attribute `ipt`. Joining
  // the lines without a separator would form `<script>` instead.
  EXPECT_EQ(raw_markup_hazard({"<scr", "ipt>"}, RawTarget::Html), "the element `<scr>`");
}

TEST(RawMarkup, DeepOrLongMarkupStaysFast) {
  std::string nested;
  // Exactly 2048 `<`, the largest count still parsed. The divs are left open, so the result is a
  // parse error; one more `<` gives the count message instead.
  for (size_t i = 0; i < raw_markup_tag_limit; ++i) nested += "<div>";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(hazard(nested), "markup the HTML parser reports an error for");
  EXPECT_EQ(hazard(nested + "<div>"), "more than 2048 `<` characters, too many to check");
  std::string closed;
  // Even steps open and odd steps close, giving 1024 balanced pairs. The limit has to stay even,
  // or the last `<b>` would remain open.
  for (size_t i = 0; i < raw_markup_tag_limit; ++i) closed += i % 2 ? "</b>" : "<b>";
  EXPECT_EQ(hazard(closed), std::nullopt);
  // Text without tags has no limit.
  EXPECT_EQ(hazard(std::string(4 << 20, 'x')), std::nullopt);
  // One bound covers all the calls above, including the 4 MiB text without tags. It is meant to
  // catch runaway growth in the cost, not small slowdowns.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(RawBlock, OnlyCoreIsChecked) {
  Node node;
  node.tag = "raw";
  node.lines = {"<script>alert(1)</script>"};
  // Values that differ from a default span, so the comparison below shows that the node's own
  // position reaches the diagnostic.
  node.span = Span{0, 3, 7, 1};
  Document document;
  DiagnosticList notes;
  // A default document is not at level core, so even a script is written and nothing is reported.
  EXPECT_TRUE(raw_block_writable(document, node, "html", RawTarget::Html, notes));
  EXPECT_TRUE(notes.empty());
  document.level = Level::Core;
  EXPECT_FALSE(raw_block_writable(document, node, "react", RawTarget::Script, notes));
  // Must hold before `notes[0]` is read.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].code_id, Code::VELL0030);
  EXPECT_EQ(notes[0].severity, Severity::Warning);
  EXPECT_EQ(notes[0].span, node.span);
  EXPECT_EQ(notes[0].message,
            "`react` backend: a `raw` block at level `core` is left out because it holds the "
            "element `<script>`");
  node.lines = {"<p>fine</p>"};
  EXPECT_TRUE(raw_block_writable(document, node, "html", RawTarget::Html, notes));
  // The list was not cleared, so a count still at 1 shows that the inert block added no
  // diagnostic.
  EXPECT_EQ(notes.size(), 1u);
}

}  // namespace
}  // namespace vell
