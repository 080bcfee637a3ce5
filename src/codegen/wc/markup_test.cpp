#include "codegen/wc/markup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "codegen/testing.h"
#include "codegen/theme.h"
#include "codegen/wc/methods.h"

namespace vell::wc {
namespace {

// The bytes asked of the heap while `counting`: a measure of a render's work
// that, unlike its time, does not depend on the machine.
std::atomic<bool> counting{false};
std::atomic<size_t> allocated{0};

}  // namespace
}  // namespace vell::wc

void* operator new(std::size_t size) {
  if (vell::wc::counting) vell::wc::allocated += size;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// These are the deallocation functions of the operator new above, which
// the compiler cannot tell.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace vell::wc {
namespace {

struct Rendered {
  std::string markup;
  WcBindings bindings;
  DiagnosticList notes;
};

// The page's trees at depth 0, against the states the source declares.
Rendered render(std::string_view source, void (*edit)(Document&) = nullptr) {
  static std::vector<Document> documents;  // kept alive for the bindings' pointers
  documents.reserve(64);
  documents.push_back(testing::doc(source));
  if (edit) edit(documents.back());
  const Document& document = documents.back();
  static std::vector<NameTable> tables;
  tables.reserve(64);
  tables.emplace_back();
  NameTable& names = tables.back();
  for (const State& s : document.states) names.claim(s.name);
  Rendered r;
  for (const Resource& res : document.resources) {
    names.claim(res.name);
    r.bindings.resource_names.emplace_back(res.name);
  }
  r.bindings.document = &document;
  r.bindings.names = &names;
  ExprScope scope;
  scope.state_prefix = "this.#state.";
  scope.names = &names;
  OutputBudget budget;
  r.bindings.notes = &r.notes;
  render_wc_nodes(r.bindings, document.nodes, 0, scope, budget, r.markup);
  r.bindings.notes = nullptr;
  return r;
}

std::string cls(std::string_view tag, std::vector<std::string_view> modifiers = {}) {
  return builtin_classes(tag, modifiers);
}

TEST(WcElement, ButtonsAndFields) {
  const Rendered r = render("state count=0\nstate email=\"\"\nbtn Save primary >count++\ninput email placeholder=\"Your email\"\n");
  EXPECT_EQ(r.markup, "<button data-g-id=\"0\" class=\"" + cls("btn", {"primary"}) +
                          "\" data-g-act=\"0\" type=\"button\">Save</button>\n"
                          "<input data-g-id=\"1\" class=\"" + cls("input") +
                          "\" type=\"text\" placeholder=\"Your email\" data-g-field=\"email\" />\n");
  ASSERT_EQ(r.bindings.handlers.size(), 1u);
  EXPECT_EQ(r.bindings.handlers[0].event, "click");
  ASSERT_EQ(r.bindings.field_bindings.size(), 1u);
  EXPECT_EQ(r.bindings.field_bindings[0].element, 1u);
}

TEST(WcElement, ButtonTypeAndEvents) {
  struct Case {
    std::string_view source;
    std::string_view piece;
  };
  const Case cases[] = {
      {"btn Save primary\n", "type=\"submit\""},
      {"state n=0\nbtn Save primary >n++\n", "data-g-act=\"0\" type=\"button\""},
      {"btn Save\n", "type=\"button\""},
      // A button that only goes somewhere is a link.
      {"btn Docs /docs\n", "<a data-g-id=\"0\" class=\""},
      {"link Docs /docs #top\n", "href=\"/docs\">Docs</a>"},
      {"link Home\n", "href=\"#\">Home</a>"},
      {"input email kind=email\n", "type=\"email\""},
      {"progress value=40\n", "value=\"40\" max=\"100\" value=\"40\""},
            {"text \"Done\" strike=true\n", " strike>Done</span>"},
      {"text \"Done\" strike=false\n", "\">Done</span>"},
      {"modal\n  p Hi\n", "role=\"dialog\" aria-modal=\"true\" aria-label=\"Dialog\""},
      {"btn Close aria=Close\n", "aria-label=\"Close\""},
      {"check Agree\n", "type=\"checkbox\" aria-label=\"Agree\""},
      {"state x=\"\"\ninput x | Label\n", "aria-label=\"Label\""},
      {"p Hello\n", ">Hello</p>"},
  };
  for (const Case& c : cases) EXPECT_NE(render(c.source).markup.find(c.piece), std::string::npos) << c.source << render(c.source).markup;
}

TEST(WcElement, LinksDeclareNoIdOfTheirAnchor) {
  EXPECT_EQ(render("link Top #top\n").markup.find(" id="), std::string::npos);
  EXPECT_EQ(render("btn Top #top\n").markup.find(" id="), std::string::npos);
  EXPECT_NE(render("section #top\n  p Hi\n").markup.find("id=\"top\""), std::string::npos);
}

TEST(WcElement, EventAttributesAndUnknownFieldsAreNeverWritten) {
  const Rendered r = render("btn Go onclick=\"alert(1)\"\ninput nowhere\n");
  EXPECT_EQ(r.markup.find("onclick"), std::string::npos);
  EXPECT_EQ(r.markup.find("data-g-field"), std::string::npos);
  EXPECT_TRUE(r.bindings.field_bindings.empty());
  EXPECT_EQ(r.notes.size(), 1u);
}

TEST(WcElement, BindingsAreRecorded) {
  const Rendered r = render(
      "state name=\"\"\nstate n=0\nstate open=false\nstate on=false\n"
      "p Hello {name}\nmetric {n}\np x disabled={open} strike={open} readonly={open}\n"
      "card if={open}\n  p Hi\ncheck {on}\ninput name\n");
  ASSERT_EQ(r.bindings.text_bindings.size(), 2u);
  EXPECT_EQ(r.bindings.text_bindings[0].js, "`Hello ${this.#state.name}`");
  EXPECT_EQ(r.bindings.text_bindings[1].js, "this.#state.n");
  EXPECT_EQ(r.bindings.visibility_bindings.size(), 1u);
  // A plain state shown by a checkbox is written back on change.
  ASSERT_EQ(r.bindings.field_bindings.size(), 2u);
  EXPECT_EQ(r.bindings.field_bindings[0].state, "on");
  EXPECT_EQ(write_wc_update(r.bindings),
            "  #update() {\n"
            "    const s = this.#state;\n"
            "    { const el = this.#el(0); if (el) el.textContent = String(`Hello ${s.name}` ?? \"\"); }\n"
            "    { const el = this.#el(1); if (el) el.textContent = String(s.n ?? \"\"); }\n"
            "    { const el = this.#el(2); if (el) el.disabled = Boolean(s.open); }\n"
            "    { const el = this.#el(2); if (el) el.classList.toggle(\"line-through\", Boolean(s.open)); }\n"
            "    { const el = this.#el(2); if (el) el.readOnly = Boolean(s.open); }\n"
            "    { const el = this.#el(5); if (el) el.checked = Boolean(s.on); }\n"
            "    { const el = this.#el(3); if (el) el.hidden = !(s.open); }\n"
            // The checkbox's state shows through checked; a text field is
            // written only when it differs, so typing keeps its caret.
            "    { const el = this.#el(6); if (el) { const v = String(s[\"name\"] ?? \"\"); if (el.value !== v) el.value = v; } }\n"
            "  }\n\n");
}

TEST(WcElement, RefusedTagsTakeNoNumber) {
  const Rendered r = render("js\n  let x = 1\nnosuchtag\np Hi\n");
  EXPECT_NE(r.markup.find("<!-- TODO(vell): `nosuchtag` is not lowered -->\n"), std::string::npos);
  EXPECT_NE(r.markup.find("<p data-g-id=\"0\""), std::string::npos);
  EXPECT_EQ(r.notes.size(), 2u);
}

TEST(WcElement, UnloweredTagInARowStaysInsideTheTemplate) {
  // The analysis refuses such names; the row template must hold even so.
  const Rendered r = render("type T {id, t}\ndata todos: T[] GET /api/t\nlist todos\n  zz\n", [](Document& d) {
    d.nodes[0].children[0].tag = "a`b${x}\\u0041--";
  });
  ASSERT_EQ(r.bindings.list_bindings.size(), 1u);
  EXPECT_EQ(r.bindings.list_bindings[0].templ,
            "<!-- TODO(vell): \\`a\\`b\\${x}\\\\u0041- -\\` is not lowered -->");
}

TEST(WcComposites, TabsFaqTierStat) {
  const Rendered tabs = render("state tab=home|settings\ntabs tab\n");
  EXPECT_EQ(tabs.markup.rfind("<div role=\"tablist\">\n", 0), 0u) << tabs.markup;
  EXPECT_NE(tabs.markup.find("<button data-g-id=\"0\" data-g-act=\"0\" type=\"button\" role=\"tab\""),
            std::string::npos);
  ASSERT_EQ(tabs.bindings.handlers.size(), 2u);
  EXPECT_EQ(tabs.bindings.handlers[1].js, "this.#set({ tab: \"settings\" });");
  EXPECT_EQ(tabs.bindings.attr_bindings[1].js, "s.tab === \"settings\"");
  EXPECT_EQ(render("tabs\n").notes.size(), 1u);

  const Rendered faq = render("faq open=2\n  Q1 | A1\n  Q2 <b> | A2\n");
  EXPECT_NE(faq.markup.find("  <details class=\"py-4\" open>\n    <summary class=\"cursor-pointer text-sm "
                            "font-medium text-slate-900\">Q2 &lt;b&gt;</summary>"),
            std::string::npos)
      << faq.markup;

  const Rendered tier = render("tier Pro \"$9\" \"For teams\" featured /buy cta=Buy\n");
  EXPECT_NE(tier.markup.find("<a href=\"/buy\" class=\"mt-6 block rounded-md bg-slate-900"), std::string::npos);
  EXPECT_NE(tier.markup.find(">Buy</a>"), std::string::npos);

  const Rendered stat = render("state n=0\nstat Users {n} delta=\"+3\"\n");
  EXPECT_EQ(stat.bindings.text_bindings.size(), 1u);
  EXPECT_NE(stat.markup.find("<dd data-g-id=\"2\""), std::string::npos);
}

// What rendering `n` repeaters, each over a resource of its own among `n`,
// asks of the heap, as the backend sets up the page's collector and scope.
// What rendering `source` asks of the heap, and how many list bindings and
// handlers it leaves. With `collections`, the page's scope reads its
// resources as collections, as a run's does.
struct Counted {
  size_t heap = 0;
  size_t lists = 0;
  size_t handlers = 0;
};
Counted render_counting(const std::string& source, bool collections) {
  const Document document = testing::doc(source);
  NameTable names;
  DiagnosticList notes;
  WcBindings bindings;
  for (const Resource& res : document.resources) {
    names.claim(res.name);
    if (collections) bindings.resource_names.emplace_back(res.name);
  }
  bindings.document = &document;
  bindings.names = &names;
  bindings.notes = &notes;
  ExprScope scope = collections ? ExprScope().with_collections(bindings.resource_names) : ExprScope();
  if (collections) {
    scope.state_prefix = "this.#state.";
    scope.names = &names;
  }
  OutputBudget budget;
  std::string markup;
  allocated = 0;
  counting = true;
  render_wc_nodes(bindings, document.nodes, 0, scope, budget, markup);
  counting = false;
  EXPECT_TRUE(notes.empty());
  return {allocated, bindings.list_bindings.size(), bindings.handlers.size()};
}

// `n` repeaters, each over a resource of its own; with `own_types`, each
// resource is over a row type of its own too, so that every repeater has
// a row scope of its own.
size_t heap_of_repeaters(size_t n, bool own_types = false) {
  std::string source = "type T {id}\n";
  for (size_t i = 0; i < n && own_types; ++i) {
    source += "type T" + std::to_string(i) + " {id, f" + std::to_string(i) + "}\n";
  }
  for (size_t i = 0; i < n; ++i) {
    const std::string type = own_types ? "T" + std::to_string(i) : "T";
    source += "data a_resource_named_at_length_" + std::to_string(i) + ":" + type + "[] GET /api/r\n  add POST /api/r {id}\n";
  }
  for (size_t i = 0; i < n; ++i) source += "list a_resource_named_at_length_" + std::to_string(i) + "\n  text {id}\n";
  const Counted rendered = render_counting(source, true);
  EXPECT_EQ(rendered.lists, n);
  return rendered.heap;
}

// Twice the page asks less than two and a half times the heap of 400 of
// its parts, where a cost in the square of the page asks four times.
template <typename HeapOf>
void expect_linear_heap(HeapOf heap_of) {
  const size_t some = heap_of(400);
  const size_t twice = heap_of(800);
  EXPECT_LT(twice, some * 5 / 2) << some << " bytes, then " << twice;
}

TEST(WcRepeater, RowsDoNotCopyThePagesLists) {
  // Each repeater's row collector and scope once held their own copies of
  // the page's resource names.
  expect_linear_heap([](size_t n) { return heap_of_repeaters(n); });
}

TEST(WcRepeater, RowScopesOfManyRowTypesShareThePagesCollections) {
  // A row scope made for each row type copied the page's list of
  // collections.
  expect_linear_heap([](size_t n) { return heap_of_repeaters(n, true); });
}

// `n` repeaters over one resource whose row type has `n` fields, each named
// past the length a string holds in place.
size_t heap_of_wide_repeaters(size_t n) {
  std::string source = "type T {id";
  for (size_t i = 0; i < n; ++i) source += ", a_field_named_at_length_" + std::to_string(i);
  source += "}\ndata r:T[] GET /api/r\n";
  for (size_t i = 0; i < n; ++i) source += "list r\n  text {id}\n";
  const Counted rendered = render_counting(source, true);
  EXPECT_EQ(rendered.lists, n);
  return rendered.heap;
}

TEST(WcRepeater, RepeatersOverOneWideTypeShareItsFields) {
  // Each repeater once copied its row type's field names, and keyed the
  // row scopes by that copy.
  expect_linear_heap([](size_t n) { return heap_of_wide_repeaters(n); });
}

// `n` buttons, each calling a mutation of its own resource among `n`; with
// `one_resource`, each calling a mutation of its own among `n` of one.
size_t heap_of_calls(size_t n, bool one_resource) {
  std::string source = one_resource ? "type T {id}\ndata r:T[] GET /api/r\n" : "type T {id}\n";
  for (size_t i = 0; i < n; ++i) {
    const std::string at = std::to_string(i);
    source += one_resource ? "  m" + at + " POST /api/r\n" : "data r" + at + ":T[] GET /api/r\n  add POST /api/r {id}\n";
  }
  for (size_t i = 0; i < n; ++i) {
    const std::string at = std::to_string(i);
    source += one_resource ? "btn Go >r.m" + at + "\n" : "btn Go >r" + at + ".add\n";
  }
  const Counted rendered = render_counting(source, false);
  EXPECT_EQ(rendered.handlers, n);
  return rendered.heap;
}

TEST(WcActions, CallsShareTheRunsIndexOfResources) {
  // An index of the page's resources made for each action, in place of the
  // run's, grows with the resources times the calls.
  expect_linear_heap([](size_t n) { return heap_of_calls(n, false); });
}

TEST(WcActions, CallsShareTheRunsIndexOfMutations) {
  // Each call finds its mutation by name in a table made once for the run.
  expect_linear_heap([](size_t n) { return heap_of_calls(n, true); });
}

}  // namespace
}  // namespace vell::wc
