/*
 * Pins the exact JavaScript that the two lowering functions return, comparing whole strings so
 * that blanks and attribute order count as well. The first test gives lower_wc_text a scope whose
 * state prefix is "this.#state."; the other two give render_wc_attrs a row's markup with its text,
 * attribute and visibility bindings. A binding names its element by number, and that number is
 * matched with the data-g-id in the markup. The tests share no state, so they can run in any
 * order.
 */
#include "codegen/wc/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vell::wc {
namespace {

TEST(LowerWcText, SingleBindingTemplateOrLiteral) {
  ExprScope scope;
  scope.state_prefix = "this.#state.";
  EXPECT_EQ(lower_wc_text("{count}", scope), "this.#state.count");
  EXPECT_EQ(lower_wc_text("  {count}  ", scope), "this.#state.count");
  EXPECT_EQ(lower_wc_text("Hi {name}!", scope), "`Hi ${this.#state.name}!`");
  EXPECT_EQ(lower_wc_text("{a} and {b}", scope), "`${this.#state.a} and ${this.#state.b}`");
  // Without a hole the blanks stay part of the text, whereas those around a lone "{count}" are
  // dropped.
  EXPECT_EQ(lower_wc_text(" Hello ", scope), "\" Hello \"");
}

TEST(RenderWcAttrs, RowLinesBecomeOneTemplateLine) {
  // Bound content, the pieces of each attribute kind, and lines no binding touches.
  EXPECT_EQ(render_wc_attrs("  <li data-g-id=\"0\" class=\"py-2\">\n    <span data-g-id=\"1\"></span>\n",
                            {{1, "item.title"}}, {}, {}),
            "<li data-g-id=\"0\" class=\"py-2\"> <span data-g-id=\"1\">${this.#html(item.title)}</span>");
  EXPECT_EQ(render_wc_attrs("<a data-g-id=\"3\" class=\"x\">", {}, {{"href", 3, "item.url"}}, {}),
            "<a data-g-id=\"3\" href=\"${this.#html(item.url)}\" class=\"x\">");
  EXPECT_EQ(render_wc_attrs("<a data-g-id=\"3\">", {}, {{"aria-label", 3, "`Open ${item.name}`"}}, {}),
            "<a data-g-id=\"3\" aria-label=\"${this.#html(`Open ${item.name}`)}\">");
  // The strike classes join the class attribute already there, since an HTML parser keeps only the
  // first of two attributes with one name.
  EXPECT_EQ(render_wc_attrs("<span data-g-id=\"4\" class=\"text-sm\"></span>", {},
                            {{"data-g-strike", 4, "item.done"}}, {}),
            "<span data-g-id=\"4\" class=\"${item.done ? 'line-through text-slate-400' : ''} text-sm\"></span>");
  EXPECT_EQ(render_wc_attrs("<span data-g-id=\"4\"></span>", {}, {{"data-g-strike", 4, "item.done"}}, {}),
            "<span data-g-id=\"4\" class=\"${item.done ? 'line-through text-slate-400' : ''}\"></span>");
  // Two flags on one element come out in the reverse of their list order: checked is given first
  // and written last.
  EXPECT_EQ(render_wc_attrs("<input data-g-id=\"2\" />", {},
                            {{"checked", 2, "item.done"}, {"disabled", 2, "item.locked"}}, {}),
            "<input data-g-id=\"2\" ${item.locked ? 'disabled' : ''} ${item.done ? 'checked' : ''} />");
  // A row's if= hides that row's element.
  EXPECT_EQ(render_wc_attrs("<p data-g-id=\"5\">x</p>", {}, {}, {{5, "item.done"}}),
            "<p data-g-id=\"5\" ${!(item.done) ? 'hidden' : ''}>x</p>");
  // The marker of 1 is not found inside that of 12; state reads use the local s.
  EXPECT_EQ(render_wc_attrs("<p data-g-id=\"12\"></p>\r\n<p data-g-id=\"1\"></p>", {{1, "this.#state.n"}}, {}, {}),
            "<p data-g-id=\"12\"></p> <p data-g-id=\"1\">${this.#html(s.n)}</p>");
  EXPECT_EQ(render_wc_attrs("", {}, {}, {}), "");
}

TEST(RenderWcAttrs, LiteralTextCannotEndTheTemplate) {
  // Static row text is escaped for the template literal; only the holes are code.
  EXPECT_EQ(render_wc_attrs("<p data-g-id=\"0\">a ` b ${x} \\u0041</p>\n<p data-g-id=\"1\"></p>",
                            {{1, "item.t"}}, {}, {}),
            "<p data-g-id=\"0\">a \\` b \\${x} \\\\u0041</p> <p data-g-id=\"1\">${this.#html(item.t)}</p>");
}

}  // namespace
}  // namespace vell::wc
