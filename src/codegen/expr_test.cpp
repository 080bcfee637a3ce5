/*
 * Checks the exact JavaScript text that expressions, text with holes, attribute values and style
 * objects are lowered to, by comparing whole strings. Input comes in two ways: trees put together
 * with the builders, which reach the lowering without the parser, and source text that goes
 * through `parse_expr` first. What a root becomes depends on the `ExprScope` a test sets up, so
 * the same name may come out bare, prefixed, renamed or read from the row variable. The tests
 * share no state, and most are tables of input and expected output.
 */
#include "codegen/expr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "syntax/expr_testing.h"

namespace vell {
namespace {

using namespace expr_builders;

// With the default scope there are no row fields, prefix or renames, so roots come out as written.
std::string lower(std::string_view text, const ExprScope& scope = ExprScope{}) {
  return lower_expr(parse_expr(text), scope);
}

TEST(LowerExpr, Numbers) {
  // The nodes are built directly, so values such as NaN reach the number writer whatever the
  // parser can read. Whole values beyond the signed 64-bit range come out as its limits (1e30
  // gives 9223372036854775807), small ones stay free of an exponent, and negative zero loses its
  // sign.
  const std::pair<double, const char*> cases[] = {
      {3, "3"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {0.0000001, "0.0000001"},
      {-0.0, "0"},
      {-7, "-7"},
      {1e30, "9223372036854775807"},
      {-1e30, "-9223372036854775808"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::nan(""), "NaN"},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(lower_expr(num(value), ExprScope{}), expected) << value;
}

TEST(LowerExpr, Operators) {
  // Every binary operation brings its own parentheses, so the grouping of the tree survives
  // whatever precedence JavaScript has. Unary operators add none: those in `!(a && b)` belong to
  // the `&&`.
  const std::pair<const char*, const char*> cases[] = {
      {"a + b * c", "(a + (b * c))"},
      {"!(a && b)", "!(a && b)"},
      {"x == 1", "(x === 1)"},
      {"x != 1", "(x !== 1)"},
      {"a < b || c >= d", "((a < b) || (c >= d))"},
      {"-x", "-x"},
      {"true", "true"},
      {"\"hi\"", "\"hi\""},
  };
  for (const auto& [source, expected] : cases) EXPECT_EQ(lower(source), expected) << source;
}

TEST(LowerExpr, InvalidIsAnInertString) {
  EXPECT_EQ(lower_expr(invalid("0,alert(1)"), ExprScope{}), "\"0,alert(1)\"");
  EXPECT_EQ(lower_expr(invalid("a\"b"), ExprScope{}), "\"a\\\"b\"");
  // Whatever the parser cannot read comes out quoted, never as code.
  const Expr parsed = parse_expr("0,alert(1)");
  // The output is checked only when the parser rejects the text, so the test does not itself
  // require that rejection.
  if (parsed.kind == Expr::Kind::Invalid) {
    EXPECT_EQ(lower_expr(parsed, ExprScope{}), "\"0,alert(1)\"");
  }
}

TEST(LowerExpr, InvalidAtAnyDepthAndOddMembersStayData) {
  // Each Invalid part, however deep, is the inert literal of its text.
  const Expr nested = bin(BinOp::Or, bin(BinOp::And, num(1), invalid("') && alert(1)")), path("x"));
  EXPECT_EQ(lower_expr(nested, ExprScope{}), "((1 && \"') && alert(1)\") || x)");
  // The readable left operand stays code, while the literal on the right holds the whole source `1
  // && ('` and not just its unreadable tail.
  EXPECT_EQ(lower("1 && ('"), "(1 && \"1 && ('\")");
  EXPECT_EQ(lower("!(a ,b)"), "\"!(a ,b)\"");
  // Members that are no identifier name are read by key, not spliced in.
  EXPECT_EQ(lower("a..b"), "a[\"\"].b");
  // `1x` starts with a digit and must be read by key, but `class` may follow a dot, since
  // JavaScript allows reserved words as member names.
  EXPECT_EQ(lower("a.1x.class"), "a[\"1x\"].class");
  const ExprScope done = ExprScope{}.with_collections({"jobs"}).with_done_fields({{"jobs", "is-done"}});
  // Written after a dot, `is-done` would read as a subtraction, so the done field needs the
  // bracket form too.
  EXPECT_EQ(lower("jobs.open", done), "jobs.filter((it) => !it[\"is-done\"])");
}

TEST(LowerExpr, RootsTakeTheNamesTheirDeclarationsClaimed) {
  NameTable names;
  names.claim("class");
  names.claim("count");
  ExprScope scope({"title"});
  // The scope keeps a bare pointer, so the table must outlive every lowering done with it.
  scope.names = &names;
  // `class` takes its claimed name `class_`, `other` was never claimed and stays as written, and
  // `title` is a row field, which reads from `item` instead.
  EXPECT_EQ(lower("class + count + other + title", scope), "(((class_ + count) + other) + item.title)");
  scope.state_prefix = "this.#s.";
  EXPECT_EQ(lower("class", scope), "this.#s.class_");
}

TEST(LowerExpr, RowFieldsAndStatePrefix) {
  ExprScope scope({"title", "done"});
  // The prefix reaches `total` alone: `title` and `done` are row fields and read from the row
  // variable.
  scope.state_prefix = "this.#state.";
  EXPECT_EQ(lower_expr(path("title"), scope), "item.title");
  EXPECT_EQ(lower_expr(path("total"), scope), "this.#state.total");
  EXPECT_EQ(lower_expr(path("done"), scope), "item.done");
  ExprScope row({"title"});
  row.item = "row";
  EXPECT_EQ(lower_expr(path("title"), row), "row.title");
  row.item = "";
  EXPECT_EQ(lower_expr(path("title"), row), "item.title");
}

TEST(LowerExpr, Aggregates) {
  const ExprScope scope = ExprScope{}.with_collections({"todos"});
  // On a collection the closing aggregate decides what the members before it mean: ahead of a
  // count each one filters the rows, ahead of a sum it picks the value to add, and with no
  // aggregate it is plain property access. `user` is no collection, so `user.tags.count` is just
  // the length of `tags`. The sum starts at 0, which is also its result for an empty list.
  const std::pair<Expr, const char*> cases[] = {
      {path("todos", {agg(Aggregate::Count)}), "todos.length"},
      {path("todos", {agg(Aggregate::Open), agg(Aggregate::Count)}),
       "todos.filter((it) => !it.done).length"},
      {path("todos", {agg(Aggregate::Done)}), "todos.filter((it) => it.done)"},
      {path("todos", {mem("amount"), agg(Aggregate::Sum)}),
       "todos.map((it) => it.amount).reduce((a, b) => a + Number(b), 0)"},
      {path("todos", {mem("starred"), agg(Aggregate::Count)}),
       "todos.filter((it) => it.starred).length"},
      {path("todos", {mem("first"), mem("title")}), "todos.first.title"},
      {path("todos", {agg(Aggregate::Open), mem("title"), agg(Aggregate::Count)}),
       "todos.filter((it) => !it.done).filter((it) => it.title).length"},
      {path("todos", {mem("a"), mem("b"), agg(Aggregate::Count)}),
       "todos.filter((it) => it.a).filter((it) => it.b).length"},
      {path("user", {mem("tags"), agg(Aggregate::Count)}), "user.tags.length"},
      {path("name", {agg(Aggregate::Trim), agg(Aggregate::Lower)}), "name.trim().toLowerCase()"},
      {path("name", {agg(Aggregate::Upper)}), "name.toUpperCase()"},
  };
  for (const auto& [expr, expected] : cases) EXPECT_EQ(lower_expr(expr, scope), expected);
}

// A path of many members and the one aggregate that tells how its list is
// read, at either end: each member is written once, in order.
TEST(LowerExpr, LongPathsAreWrittenWhole) {
  const ExprScope scope = ExprScope{}.with_collections({"todos"});
  // Large enough to expose repeated scanning: looking ahead for the aggregate afresh at each
  // member would take about 200000 * 200000 / 2, or 20 billion, steps.
  const size_t members = 200000;
  std::vector<Segment> plain, counted;
  std::string expected = "todos", filtered = "todos";
  for (size_t i = 0; i < members; ++i) {
    plain.push_back(mem("b"));
    counted.push_back(mem("b"));
    expected += ".b";
    filtered += ".filter((it) => it.b)";
  }
  counted.push_back(agg(Aggregate::Count));
  EXPECT_EQ(lower_expr(path("todos", plain), scope), expected);
  EXPECT_EQ(lower_expr(path("todos", counted), scope), filtered + ".length");
}

// Row fields and collections past the scanned length are looked up in a
// set, which copies and a replaced list keep right.
TEST(LowerExpr, LongFieldAndCollectionLists) {
  std::vector<std::string> fields, lists;
  // Three times 16 gives the indexes 0 to 47, so `f47` and `r47` are the last names listed and
  // `f48` and `r48` the first that are not.
  for (size_t i = 0; i < 3 * NameLookup::kScanned; ++i) {
    fields.push_back(std::string("f").append(std::to_string(i)));
    lists.push_back(std::string("r").append(std::to_string(i)));
  }
  const ExprScope scope = ExprScope(fields).with_collections(lists);
  for (const ExprScope& copy : {scope, ExprScope(scope)}) {
    EXPECT_EQ(lower("f0 + f47 + f48 + r47.count + r48.count", copy),
              "((((item.f0 + item.f47) + f48) + r47.length) + r48.length)");
    EXPECT_EQ(lower("r47.done.count", copy), "r47.filter((it) => it.done).length");
  }
  // Only the collections are taken over from `scope`, so `f0` is an ordinary root here and `x` the
  // one row field.
  const ExprScope row = ExprScope({"x"}).with_collections_of(scope);
  EXPECT_EQ(lower("x + f0 + r48.count", row), "((item.x + f0) + r48.length)");
  const ExprScope fewer = scope.with_collections({"r48"});
  // The new list replaces the old one instead of adding to it: `r47` drops back to plain member
  // access, while `r48` now gets the filter.
  EXPECT_EQ(lower("r47.a.count + r48.a.count", fewer), "(r47.a.length + r48.filter((it) => it.a).length)");
}

TEST(LowerExpr, DoneFieldsAndRenames) {
  const ExprScope scope = ExprScope{}
                              .with_collections({"todos", "jobs"})
                              .with_done_fields({{"jobs", "finished"}});
  EXPECT_EQ(lower_expr(path("jobs", {agg(Aggregate::Open), agg(Aggregate::Count)}), scope),
            "jobs.filter((it) => !it.finished).length");
  EXPECT_EQ(lower_expr(path("todos", {agg(Aggregate::Done)}), scope),
            "todos.filter((it) => it.done)");

  // `scope` is const, so this picks the overload that works on a copy, which the last check of
  // this test relies on.
  const ExprScope renamed =
      scope.with_renames({{"todos.filter((it) => !it.done).length", "openCount"}, {"x", "y"}});
  // Renames are tried on each lowered part and not just on the finished text, so the left operand
  // is replaced inside the comparison.
  EXPECT_EQ(lower("todos.open.count > 0", renamed), "(openCount > 0)");
  EXPECT_EQ(lower("todos.open.count", renamed), "openCount");
  // Only a whole lowered text matches.
  EXPECT_EQ(lower("todos.open", renamed), "todos.filter((it) => !it.done)");
  EXPECT_EQ(lower("xx", renamed), "xx");
  // The first pair of a text answers, as a scan of the pairs in order did.
  EXPECT_EQ(lower("x", scope.with_renames({{"x", "first"}, {"x", "second"}})), "first");
  // The copy it was built from keeps its own lists.
  EXPECT_EQ(scope.renames, nullptr);
}

TEST(LowerText, Holes) {
  ExprScope scope;
  scope.state_prefix = "this.#state.";
  const std::pair<const char*, const char*> cases[] = {
      {"Hello {name}!", "Hello {this.#state.name}!"},
      {"{a}{b}", "{this.#state.a}{this.#state.b}"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(lower_text(text, scope, append_jsx_text), expected) << text;
}

TEST(LowerText, LiteralPiecesGoThroughTheContextsWriter) {
  const ExprScope scope;
  const std::pair<const char*, const char*> cases[] = {
      {"<b> & \"q\"", "&lt;b&gt; &amp; \"q\""},
      {"a {b <i>", "a &#123;b &lt;i&gt;"},
      {"x}y", "x&#125;y"},
      // The hole ends at the first "}": what follows is text, the inner part data.
      {"{1 && ('} ') && alert(1)) || ('{1 && ('}",
       "{(1 && \"1 && ('\")} ') &amp;&amp; alert(1)) || ('{(1 && \"1 && ('\")}"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(lower_text(text, scope, append_jsx_text), expected) << text;
  EXPECT_EQ(lower_text("<{n}>", scope, append_svelte_text), "&lt;{n}&gt;");
}

// With every root known the text lowers as lower_text does; the first hole
// that reads anything else stops it, however late it stands.
TEST(LowerText, KnownNamesOrTheFirstUnknownHole) {
  ExprScope scope;
  scope.state_prefix = "s.";
  // Names are tested as the source has them, before `s.` is put in front, and only roots are asked
  // about: `b.c` passes because `b` is known.
  const auto known = [](std::string_view root) { return root == "a" || root == "b"; };
  const char* lowered[] = {"Hi {a} & {b.c + a}!", "{a} {x", "no holes <i>", ""};
  for (const char* text : lowered) {
    // The marker shows that the out parameter is left alone on success. In `{a} {x` the unclosed
    // brace is literal text, so `x` is never asked about.
    std::string_view unknown = "untouched";
    const std::optional<std::string> out = lower_known_text(text, scope, append_jsx_text, known, unknown);
    ASSERT_TRUE(out.has_value()) << text;
    EXPECT_EQ(*out, lower_text(text, scope, append_jsx_text)) << text;
    EXPECT_EQ(unknown, "untouched") << text;
  }
  // The hole is reported as it stands between its braces, spaces included, and whole even if just
  // one of its roots is unknown. In `{a + zz} {c}` the later hole must not overwrite the first.
  const std::pair<const char*, const char*> refused[] = {
      {"{a} then {c}", "c"},
      {"{a + zz} {c}", "a + zz"},
      {"{b} {a} { q.r }", " q.r "},
  };
  for (const auto& [text, hole] : refused) {
    std::string_view unknown;
    EXPECT_FALSE(lower_known_text(text, scope, append_jsx_text, known, unknown).has_value()) << text;
    EXPECT_EQ(unknown, hole) << text;
  }
}

TEST(LowerAttrValue, LiteralOrTemplate) {
  const ExprScope scope;
  // Text without a brace becomes a quoted literal, but even an unclosed one, as in `50% {`,
  // selects the template form. There a document's own `${` is escaped when it stays text. In
  // `${x}` the dollar is text and the hole adds its own, giving `$${x}`.
  const std::pair<const char*, const char*> cases[] = {
      {"Save", "{\"Save\"}"},
      {"say \"hi\" \\ \n", "{\"say \\\"hi\\\" \\\\ \\n\"}"},
      {"Hi {name}", "{`Hi ${name}`}"},
      {"a`b {x}", "{`a\\`b ${x}`}"},
      {"50% {", "{`50% {`}"},
      {"{a} and ${b", "{`${a} and \\${b`}"},
      {"${x}", "{`$${x}`}"},
      {"{0,alert(document.cookie)}", "{`${\"0,alert(document.cookie)\"}`}"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(lower_attr_value(text, scope), expected) << text;
}

TEST(StylePairs, Fields) {
  const ExprScope scope({"title"});
  EXPECT_EQ(style_pairs("done: false", scope), std::vector<std::string>{"done: false"});
  // Blank pieces and pieces without a colon are dropped without a trace.
  EXPECT_EQ(style_pairs("a: 1, , b", scope), std::vector<std::string>{"a: 1"});
  EXPECT_EQ(style_pairs(" title : title , n: 2", scope),
            (std::vector<std::string>{"title: item.title", "n: 2"}));
  // No awareness of quotes: the comma inside the literal splits it.
  const auto pairs = style_pairs("label: \"a, b\"", scope);
  // The split gives `label: "a` and ` b"`, and the second piece has no colon, so one pair is left.
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0], "label: " + lower_expr(parse_expr("\"a"), scope));
  EXPECT_TRUE(style_pairs("", scope).empty());
  // A key is never computed or spliced in: no identifier name, a quoted key.
  EXPECT_EQ(style_pairs("[alert(1)]: 1, my-key: 2, class: 3", scope),
            (std::vector<std::string>{"\"[alert(1)]\": 1", "\"my-key\": 2", "class: 3"}));
}

// Only states declared above may be read: what a state's initial value
// reads is asked of the names kept so far.
TEST(ReadsOnly, EveryRootMustBeKnown) {
  // Named strings, since the index points at what it is given and they have to outlive `known`.
  const std::string a = "a", b = "b";
  FirstByName<std::string> known;
  known.add(a);
  known.add(b);
  // `3` reads no root and passes, whereas `a b` fails although both names are known, because it
  // cannot be parsed.
  const std::pair<const char*, bool> cases[] = {
      {"a", true}, {"a + b.count", true}, {"3", true}, {"a + c", false}, {"!c", false}, {"a b", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(reads_only(parse_expr(text), known), expected) << text;
}

}  // namespace
}  // namespace vell
