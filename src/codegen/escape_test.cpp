#include "codegen/escape.h"

#include <gtest/gtest.h>

#include <span>
#include <utility>

namespace vell {
namespace {

// Owned texts: some cases are built from pieces.
using Case = std::pair<std::string, std::string>;

// Every writer's returning form and append form must agree, and the append
// form must keep what `out` already held.
template <typename Returning, typename Appending>
void check(std::span<const Case> cases, Returning returning, Appending appending) {
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(returning(text), expected) << text;
    std::string out = "x";
    appending(out, text);
    EXPECT_EQ(std::string_view(out).substr(1), expected) << text;
    EXPECT_EQ(out[0], 'x');
  }
}

const std::string ls = "\xE2\x80\xA8";  // U+2028
const std::string ps = "\xE2\x80\xA9";  // U+2029

TEST(Escape, JsQuote) {
  const std::string nul_digit("\0" "1", 2);
  const std::string nul_end("a\0", 2);
  const Case cases[] = {
      {"", "\"\""},
      {"say \"hi\" \\ 'x'", "\"say \\\"hi\\\" \\\\ 'x'\""},
      {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
      {nul_end, "\"a\\0\""},
      {nul_digit, "\"\\u{0}1\""},
      {"a" + ls + "b" + ps, "\"a\\u{2028}b\\u{2029}\""},
      {"e\xCC\x81", "\"e\\u{301}\""},  // a combining mark on its own
      {"\xE2\x80\x8B", "\"\\u{200b}\""},  // a format character
      {"caf\xC3\xA9 ${x} `y`", "\"caf\xC3\xA9 ${x} `y`\""},
      {"</script>", "\"</script>\""},
  };
  check(cases, js_quote, append_js_quote);
}

TEST(Escape, JsQuoteInScriptNeverClosesTheElement) {
  const Case cases[] = {
      {"</script><script>alert(1)</script>", "\"<\\/script><script>alert(1)<\\/script>\""},
      {"</SCRIPT >", "\"<\\/SCRIPT >\""},
      {"</ScRiPt", "\"<\\/ScRiPt\""},
      {"<!--<script>", "\"<\\!--<script>\""},
      {"a < b </ c </scrip", "\"a < b </ c </scrip\""},
      {"\\</script", "\"\\\\<\\/script\""},  // an escaped backslash stays one
  };
  check(cases, js_quote_in_script, append_js_quote_in_script);
  // Only the text from `from` on is touched.
  std::string out = "</script>";
  guard_script_text(out, 1);
  EXPECT_EQ(out, "</script>");
  guard_script_text(out, 0);
  EXPECT_EQ(out, "<\\/script>");
}

TEST(Escape, TemplateText) {
  const Case cases[] = {
      {"plain", "plain"},
      {"a`b", "a\\`b"},
      {"${alert(1)}", "\\${alert(1)}"},
      {"$ {x} $", "$ {x} $"},
      {"\\${x}", "\\\\\\${x}"},  // backslash first: never "\\${" live
      {"\\`", "\\\\\\`"},
      {"$${x}", "$\\${x}"},
      {"a\r\nb", "a\\r\nb"},  // a raw CR would be read back as LF
      {"</script>" + ls, "</script>" + ls},
  };
  check(cases, template_text, append_template_text);
}

// Long texts are searched in blocks: each escaped form at every place in
// and across a block, "${" split over two blocks, and "$" as the last byte.
TEST(Escape, TemplateTextAcrossBlocks) {
  const Case pieces[] = {{"\\", "\\\\"}, {"`", "\\`"}, {"${", "\\${"}, {"$x", "$x"}, {"\r", "\\r"}};
  for (const auto& [piece, escaped] : pieces) {
    for (size_t at = 0; at <= 40; ++at) {
      const std::string text = std::string(at, 'a') + piece + std::string(40 - at, 'b');
      const std::string expected = std::string(at, 'a') + escaped + std::string(40 - at, 'b');
      EXPECT_EQ(template_text(text), expected) << piece << " at " << at;
    }
  }
  EXPECT_EQ(template_text(std::string(31, 'a') + "$"), std::string(31, 'a') + "$");
  EXPECT_EQ(template_text(std::string(20, '`')), [] {
    std::string out;
    for (int i = 0; i < 20; ++i) out += "\\`";
    return out;
  }());
}

TEST(Escape, UrlTemplate) {
  const Case item_cases[] = {
      {"/api/todos", "/api/todos"},
      {"/a/{id}/{sub}", "/a/${encodeURIComponent(String(item.id))}/${encodeURIComponent(String(item.sub))}"},
      {"/a/{x.id}?q=1", "/a/${encodeURIComponent(String(item.x.id))}?q=1"},
      {"/a/{id", "/a/{id"},
      {"/a/}{id}", "/a/}${encodeURIComponent(String(item.id))}"},
      // Placeholders that are no identifier path stay literal text.
      {"/a/{1+1}/{ id }/{}", "/a/{1+1}/{ id }/{}"},
      {"/a/{alert(1)}", "/a/{alert(1)}"},
      {"/a/{x}.{y.}", "/a/${encodeURIComponent(String(item.x))}.{y.}"},
      // A "$" before a literal placeholder must not join it into "${".
      {"/a/${b-c}", "/a/\\${b-c}"},
      {"/a/${x}", "/a/$${encodeURIComponent(String(item.x))}"},
      {"/`a`/\\/{id", "/\\`a\\`/\\\\/{id"},
  };
  for (const auto& [url, expected] : item_cases) EXPECT_EQ(url_template(url, "item."), expected) << url;

  // Without a prefix the root is a variable, so a reserved word stays text.
  EXPECT_EQ(url_template("/u/{uid}/{class}", ""), "/u/${encodeURIComponent(String(uid))}/{class}");

  // The lowering decides what a path reads, and may refuse it.
  const PathLowering lower = [](std::string_view path) -> std::optional<std::string> {
    if (path == "known") return std::string("state.known");
    return std::nullopt;
  };
  std::string out = "`";
  append_url_template(out, "/k/{known}/{other}", lower);
  EXPECT_EQ(out, "`/k/${encodeURIComponent(String(state.known))}/{other}");
}

TEST(Escape, HtmlTextAndAttr) {
  const Case text_cases[] = {
      {"a & b < c > d \"e\" 'f'", "a &amp; b &lt; c &gt; d &quot;e&quot; &#39;f&#39;"},
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"{x} C:\\dir e\xCC\x81 \xC2\xA0", "{x} C:\\dir e\xCC\x81 \xC2\xA0"},
      {"tab\there \xC3\xA9", "tab\there \xC3\xA9"},
  };
  check(text_cases, html_text, append_html_text);
  const Case attr_cases[] = {
      {"", "\"\""},
      {"\" onclick=\"alert(1)", "\"&quot; onclick=&quot;alert(1)\""},
      // An attribute value is HTML, not a string literal: nothing is backslash-escaped.
      {"C:\\dir", "\"C:\\dir\""},
      {"Tom & \"Jerry\"", "\"Tom &amp; &quot;Jerry&quot;\""},
      {"Cafe\xCC\x81", "\"Cafe\xCC\x81\""},
      {"\xC2\xA0", "\"\xC2\xA0\""},
  };
  check(attr_cases, html_attr, append_html_attr);

  // Controls and noncharacters a page may not hold become U+FFFD; tab, LF,
  // FF and CR stay, and so do the characters either side of each range.
  const std::string fffd = "\xEF\xBF\xBD";
  const Case control_cases[] = {
      {std::string("a\x01" "b\0c\x0B" "d\x1F" "e\x7F", 10), "a" + fffd + "b" + fffd + "c" + fffd + "d" + fffd + "e" + fffd},
      {"\t\n\f\r \x7E", "\t\n\f\r \x7E"},
      {"\xC2\x80\xC2\x9F|\xC2\xA0", fffd + fffd + "|\xC2\xA0"},
      {"\xEF\xB7\x8F\xEF\xB7\x90\xEF\xB7\xAF\xEF\xB7\xB0", "\xEF\xB7\x8F" + fffd + fffd + "\xEF\xB7\xB0"},
      {"\xEF\xBF\xBD\xEF\xBF\xBE\xEF\xBF\xBF", fffd + fffd + fffd},
      {"\xF0\x9F\xBF\xBE\xF4\x8F\xBF\xBF\xF0\x9F\x98\x80<", fffd + fffd + "\xF0\x9F\x98\x80&lt;"},
  };
  check(control_cases, html_text, append_html_text);
  EXPECT_EQ(html_attr(std::string("a\0b", 3)), "\"a" + fffd + "b\"");

  // The same inside long plain runs, which are read a block at a time: each
  // case at every place of a block, plain text of several bytes around it.
  const std::string before = "caf\xC3\xA9 \xE2\x80\x94 plain words and more of them ";
  for (const auto& cases : {std::span<const Case>(text_cases), std::span<const Case>(control_cases)}) {
    for (const auto& [text, expected] : cases) {
      for (size_t lead = 0; lead <= 16; ++lead) {
        const std::string head = before.substr(0, lead + 20);
        EXPECT_EQ(html_text(head + text + before), head + expected + before) << lead << ' ' << text;
      }
    }
  }
}

TEST(Escape, UrlAttr) {
  const Case cases[] = {
      {"/docs/getting started", "\"/docs/getting%20started\""},
      {"/a\"b<c>d\\e^f`g{h|i}j", "\"/a%22b%3Cc%3Ed%5Ce%5Ef%60g%7Bh%7Ci%7Dj\""},
      {std::string("/x\ty\0z\x7F", 7), "\"/x%09y%00z%7F\""},
      // What a URL holds stays, escapes and non-ASCII included; & is HTML's.
      {"https://h.test/caf\xC3\xA9?q=1&r=%20#top", "\"https://h.test/caf\xC3\xA9?q=1&amp;r=%20#top\""},
      {"", "\"\""},
  };
  check(cases, url_attr, append_url_attr);
}

TEST(Escape, JsxAndSvelteText) {
  const Case cases[] = {
      {"{alert(1)}", "&#123;alert(1)&#125;"},
      {"<script>a && b</script>", "&lt;script&gt;a &amp;&amp; b&lt;/script&gt;"},
      {"&#123; already", "&amp;#123; already"},
      {"\"q\" 'x' `y` ${z} \\", "\"q\" 'x' `y` $&#123;z&#125; \\"},
  };
  check(cases, jsx_text, append_jsx_text);
  check(cases, svelte_text, append_svelte_text);
}

TEST(Escape, JsxAndSvelteAttr) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain", "title={\"plain\"}"},
      {"\" onClick={alert(1)} x=\"", "title={\"\\\" onClick={alert(1)} x=\\\"\"}"},
      {"a\\b\nc", "title={\"a\\\\b\\nc\"}"},
      {"}{", "title={\"}{\"}"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(jsx_attr("title", value), expected);
    EXPECT_EQ(svelte_attr("title", value), expected);
    std::string out = " ";
    append_jsx_attr(out, "title", value);
    append_svelte_attr(out, "", "");
    std::string want = " ";
    want += expected;
    want += "={\"\"}";
    EXPECT_EQ(out, want);
  }
}

TEST(Escape, LineComment) {
  const Case cases[] = {
      {"one line", "one line"},
      {"a\nalert(1)", "a alert(1)"},
      {"a\r\nb", "a  b"},
      {"a" + ls + "b" + ps + "c", "a b c"},
      {"\xE2\x80\xAA kept \xE2\x80", "\xE2\x80\xAA kept \xE2\x80"},  // not a terminator; a cut sequence
  };
  check(cases, line_comment, append_line_comment);
}

TEST(Escape, HtmlComment) {
  const Case cases[] = {
      {"fine - text", "fine - text"},
      {"--> <script>", "- -> <script>"},
      {"---", "- - -"},
      {"a--!>b <!--", "a- -!>b <!- -"},
      {"-", "-"},
  };
  check(cases, html_comment, append_html_comment);
}

}  // namespace
}  // namespace vell
