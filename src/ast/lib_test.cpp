/*
 * Checks the queries over a document tree (ids, the names that bindings and actions read, repeater
 * sources and fields, states, attribute text) and the storage rules of its nodes, lists and boxed
 * expressions. Fixtures are assembled in memory by the small builders at the top and handed to the
 * query under test. Many tests are tables of input and wanted answer, and duplicates in the
 * fixtures show which declaration wins. Others compare addresses as well as values, because
 * sharing one answer, copying deeply and moving without reallocating are part of the contract. The
 * very deep trees are handled on a small stack, where recursion per level could not fit.
 */
#include "ast/lib.h"

#include "ast/decl_index.h"
#include "ast/text_testing.h"
#include "syntax/concat.h"
#include "syntax/small_stack_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace vell {
namespace {

// Small builders so each fixture reads like the vell line it stands for.
Arg lit(std::string text) { return Arg{Arg::Kind::Literal, kept_text(text), {}}; }
Arg modifier(std::string text) { return Arg{Arg::Kind::Modifier, kept_text(text), {}}; }
Arg route(std::string text) { return Arg{Arg::Kind::Route, kept_text(text), {}}; }
Arg anchor(std::string text) { return Arg{Arg::Kind::Anchor, kept_text(text), {}}; }
// The source is kept first and the kept text is then parsed, so the argument's text and its
// expression come from the same characters.
Arg bound(std::string source) {
  const Text text = kept_text(source);
  return Arg{Arg::Kind::Binding, text, parse_expr(text)};
}

Value str_value(std::string text) {
  Value v;
  v.kind = Value::Kind::Str;
  v.text = kept_text(text);
  return v;
}
// A bare word, as in of=Row. It can serve as an id or a row type, but used_names does not count it
// as a name that is read.
Value word_value(std::string text) {
  Value v;
  v.kind = Value::Kind::Word;
  v.text = kept_text(text);
  return v;
}
Value bound_value(std::string source) {
  Value v;
  v.kind = Value::Kind::Binding;
  v.text = kept_text(source);
  v.expr = parse_expr(v.text);
  return v;
}
Value number_value(double x) {
  Value v;
  v.kind = Value::Kind::Number;
  v.number = x;
  return v;
}
Value bool_value(bool b) {
  Value v;
  v.kind = Value::Kind::Bool;
  v.boolean = b;
  return v;
}
// An attribute written without a value: value_text reads it as "true", while declared_id takes no
// id from it.
Value flag_value() {
  Value v;
  v.kind = Value::Kind::Flag;
  return v;
}

// Fills only the tag, arguments and attributes. Text, lines, actions and children stay empty, and
// a test that needs them sets them on the returned node.
Node element(std::string tag, std::vector<Arg> args = {}, std::vector<Attr> attrs = {}) {
  Node n;
  n.tag = kept_text(tag);
  n.args = std::move(args);
  n.attrs = std::move(attrs);
  return n;
}
// How the lines are read depends on the tag: in a faq only the {holes} are uses, in js and raw
// blocks every word is.
Node block(std::string tag, std::vector<std::string> lines) {
  Node n = element(std::move(tag));
  for (const std::string& line : lines) n.lines.push_back(kept_text(line));
  return n;
}
Attr attr(std::string name, Value value) { return Attr{kept_text(name), std::move(value), {}}; }

State state(std::string name, Value init, const std::vector<std::string>& domain = {}) {
  std::vector<Text> members;
  for (const std::string& member : domain) members.push_back(kept_text(member));
  return State{std::move(name), std::move(init), std::move(members), {}};
}
// The url follows from the name, so "tasks" gets "/api/tasks". Two resources of one name therefore
// differ only in ty, which is how a test can tell which of them answered.
Resource resource(std::string name, std::string ty) {
  Resource r;
  r.name = kept_text(name);
  r.ty = kept_text(ty);
  r.url = kept_text("/api/" + r.name);
  return r;
}
TypeDecl type(std::string name, std::vector<FieldDecl> fields) {
  return TypeDecl{kept_text(name), std::move(fields), {}};
}

Document with_nodes(std::vector<Node> nodes) {
  Document d;
  d.nodes = std::move(nodes);
  return d;
}

bool has(const NameSet& names, const std::string& name) { return names.count(name) > 0; }

// The id is the first usable source: a written id=, then an anchor (never a
// button's or link's, which is where it points); a bound or bare id= is no source.
TEST(DeclaredId, FirstUsableSource) {
  struct Case {
    Node node;
    std::optional<std::string> id;
  };
  // An id containing white space is unusable, so "a b" gives way to the anchor "billing", and a
  // no-break space is refused in the same way. The number 3 becomes the id "3". On a link the
  // anchor is ignored, yet a button with a written id= still gets that id.
  const Case cases[] = {
      {element("card", {anchor("billing")}), "billing"},
      {element("card", {anchor("billing")}, {attr("id", word_value("main"))}), "main"},
      {element("card", {anchor("billing")}, {attr("id", str_value("a b"))}), "billing"},
      {element("card", {}, {attr("id", str_value("a\u00a0b"))}), std::nullopt},
      {element("card", {anchor("")}), std::nullopt},
      {element("card", {}, {attr("id", number_value(3))}), "3"},
      {element("card", {anchor("x")}, {attr("id", bound_value("slug"))}), "x"},
      {element("card", {}, {attr("id", flag_value())}), std::nullopt},
      {element("link", {lit("Top"), anchor("top")}), std::nullopt},
      {element("btn", {lit("Top"), anchor("top")}, {attr("id", word_value("go"))}), "go"},
  };
  for (const Case& c : cases) EXPECT_EQ(declared_id(c.node), c.id) << c.node.tag;
  EXPECT_TRUE(usable_id("caf\xC3\xA9-1"));
  // The last literal is split before b because a hex escape takes in all the hex digits that
  // follow it: \xA8b would be read as one escape that is too large for a char. Its bytes are
  // U+2028, the line separator, which counts as white space.
  for (const char* id : {"", "a b", "a\tb", "a\xE2\x80\xA8" "b"}) EXPECT_FALSE(usable_id(id)) << id;
}

TEST(LeadingIdent, Table) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  // Outer white space is trimmed, then any mix of leading "!" and "(" is skipped, so "!(!x" gives
  // x. White space after those marks is not skipped, which is why "! x" gives nothing. The
  // identifier runs over letters, digits and underscores and may start with a digit, as in "3px".
  // An empty answer means that no name leads the text.
  const Case cases[] = {
      {"tasks.open.count", "tasks"},
      {"!done", "done"},
      {"!(!x", "x"},
      {"(!(count > 0))", "count"},
      {"! x", ""},
      {"  count > 0 ", "count"},
      {"\u00a0\u3000name\u2003", "name"},  // Unicode white space is trimmed
      {"12 apples", "12"},
      {"3px", "3px"},
      {"snake_case.x", "snake_case"},
      {"größe.count", "größe"},
      {"名前 + 1", "名前"},
      {"\u0663x", "\u0663x"},  // ARABIC-INDIC DIGIT THREE is a digit
      {"\u00aab", "\u00aab"},  // U+00AA is the first non-ASCII letter
      {"a\u00b7b", "a"},       // MIDDLE DOT is neither letter nor digit
      {"$x", ""},
      {"x$y", "x"},
      {"\"text\"", ""},
      {"", ""},
      {"!!!", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(leading_ident(c.text), c.want) << c.text;
}

TEST(CollectActionNames, Table) {
  struct Case {
    std::string action;
    std::vector<std::string> want;
  };
  // Statements are separated by ";", and empty ones add nothing. Each gives its leading
  // identifier, then that of the assigned value, so "count=0" yields both count and 0. Inside
  // braces the values count and the keys do not: {title:draft} adds draft, and the a in {a, b: c}
  // has no value and adds nothing. Surplus closing braces are ignored, and "a == b" yields only a.
  const Case cases[] = {
      {"count++", {"count"}},
      {"open=!open", {"open"}},
      {"draft=\"\"", {"draft"}},
      {"count=0", {"count", "0"}},
      {"tasks.add{title:draft}", {"tasks", "draft"}},
      {"tasks.add{title:draft, done:false}; draft=\"\"", {"tasks", "draft", "false"}},
      {"x {a, b: c}}}", {"x", "c"}},
      {";;a;  b++ ;", {"a", "b"}},
      {"a == b", {"a"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    // The function reports into the set it is passed, so a fresh one per case keeps the names of
    // earlier cases out of the comparison.
    NameSet names;
    const Text action = kept_text(c.action);
    collect_action_names({&action, 1}, names);
    EXPECT_EQ(names, NameSet(c.want.begin(), c.want.end())) << c.action;
  }
}

TEST(UsedNames, EveryPathOfABindingIsAUse) {
  // The second operand is read as much as the first: `{a + b}` uses b.
  Node p = element("p");
  // A path counts by its root, so d.done.count is a use of d. Negation and parentheses do not hide
  // the operands inside them.
  p.text = "{a + b} and {!(c && d.done.count)} left";
  Node metric = element("metric", {bound("total > limit")});
  Node btn = element("btn", {lit("Go")}, {attr("disabled", bound_value("!ready || busy"))});
  const NameSet names = used_names(with_nodes({p, metric, btn}));
  // This loop checks presence only. What must stay out of the set is covered by the tests that
  // compare whole sets.
  for (const char* name : {"a", "b", "c", "d", "total", "limit", "ready", "busy"}) {
    EXPECT_TRUE(has(names, name)) << name;
  }
}

TEST(UsedNames, HolesInQuotedAttributeValuesAreUses) {
  Node input = element("input", {lit("draft")},
                       {attr("placeholder", str_value("Hi {name}, {count + extra} left")),
                        attr("of", word_value("Row")), attr("title", str_value("plain"))});
  const NameSet names = used_names(with_nodes({input}));
  // The exact set shows what is left out: the words around the holes, the bare word Row, and a
  // quoted value without holes. Both operands of {count + extra} are in it.
  EXPECT_EQ(names, (NameSet{"draft", "name", "count", "extra"}));
}

TEST(UsedNames, UnreadableBindingKeepsOnlyItsLeadingIdentifier) {
  // "a b" is no readable expression, so a is kept and b is lost. A call chain gives its root x,
  // the number gives "0", and a quoted text has no leading identifier and gives nothing.
  Node p = element("p", {bound("a b"), bound("x.trim().lower"), bound("größe"), bound("0"),
                         bound("\"text\"")});
  const NameSet names = used_names(with_nodes({p}));
  EXPECT_EQ(names, (NameSet{"a", "x", "größe", "0"}));
}

TEST(UsedNames, PositionalsAndTextsByKind) {
  // Of the four kinds here only the Literal is a use. The modifier, the route and the anchor add
  // no names, while the child's text is still searched for holes.
  Node list = element("list", {lit("tasks"), modifier("primary"), route("/home"), anchor("top")});
  Node text = element("text");
  text.text = "{title}";
  list.children.push_back(text);
  // The holes on both sides of the "|" are read, and the plain words around them are not.
  Node faq = block("faq", {"Why {reason}? | Because {cause}."});
  const NameSet names = used_names(with_nodes({list, faq}));
  EXPECT_EQ(names, (NameSet{"tasks", "title", "reason", "cause"}));
}

TEST(UsedNames, VerbatimBlocksCountEveryWordAndHideTheirChildren) {
  // The whole line is taken as words, so keywords and the number 1 are in the set too. The
  // action's hidden and the child's inner must not appear.
  Node js = block("js", {"function go() { count = 1 }"});
  js.actions = {"hidden++"};
  js.children.push_back(element("p", {bound("inner")}));
  // The argument html is not counted for a verbatim block, although a Literal would be on an
  // ordinary element. größe_2 stays one word because letters beyond ASCII, digits and underscores
  // all belong to it.
  Node raw = block("raw", {"<b>{x}</b> größe_2"});
  raw.args = {lit("html")};
  const NameSet names = used_names(with_nodes({js, raw}));
  EXPECT_EQ(names, (NameSet{"function", "go", "count", "1", "b", "x", "größe_2"}));
}

TEST(UsedNames, ActionsAndEffects) {
  Document d;
  Node btn = element("btn", {lit("Add")});
  btn.actions = {"tasks.add{title:draft, done:false}; draft=\"\""};
  d.nodes = {btn};
  // The first member is the trigger, which is read as an expression, so "a + b" uses both
  // operands. The second holds the actions, which count by their leading identifiers: refresh()
  // gives refresh. An effect without a trigger still has its actions read.
  d.effects.push_back(Effect{"filter", {"tasks.list"}, {}});
  d.effects.push_back(Effect{"a + b", {"refresh()"}, {}});
  d.effects.push_back(Effect{std::nullopt, {"count++"}, {}});
  // Braces cut `{kind == "}" || other}` short; the trigger itself still reads other.
  d.effects.push_back(Effect{"kind == \"}\" || other", {"x.list"}, {}});
  const NameSet names = used_names(d);
  // A label is a Literal too: its leading identifier counts like a state name.
  EXPECT_EQ(names,
            (NameSet{"Add", "tasks", "draft", "false", "filter", "a", "b", "refresh", "count", "kind",
                     "other", "x"}));
}

TEST(UsedNames, DeepTreeDoesNotExhaustTheStack) {
  Document d;
  d.nodes.push_back(element("col"));
  // The pointer stays valid while the tree grows, because each list gets its one element before
  // that element's address is taken and is not resized afterwards.
  Node* cursor = &d.nodes.back();
  for (int i = 0; i < 200000; ++i) {
    cursor->children.push_back(element("col"));
    cursor = &cursor->children.back();
  }
  cursor->args.push_back(bound("deep"));
  // 64 KiB spread over 200000 levels is less than one byte per level, so the walk has to keep its
  // pending nodes off the call stack. The tree is built outside the call, which leaves only the
  // walk to be tested here.
  testing::on_small_stack(64 * 1024, [&] { EXPECT_TRUE(has(used_names(d), "deep")); });
}

// Copying, assigning and destroying a tree take no stack per level.
TEST(Node, DeepTreesCopyAndDestroyOnASmallStack) {
  // Everything happens inside the lambda, so root, copy and other are also destroyed on the small
  // stack when it ends. A failing ASSERT leaves only the lambda.
  testing::on_small_stack(64 * 1024, [] {
    Node root = element("col");
    Node* cursor = &root;
    for (int i = 0; i < 200000; ++i) {
      cursor->children.push_back(element(i % 2 ? "row" : "col"));
      cursor = &cursor->children.back();
    }
    cursor->args.push_back(bound("deep"));
    Node copy = root;
    const Node* a = &root;
    const Node* b = &copy;
    size_t levels = 0;
    // Both trees are walked in step with a loop, since a recursive comparison would itself
    // overflow this stack. Differing child addresses show that the copy owns its nodes at every
    // level.
    while (!a->children.empty()) {
      ASSERT_EQ(b->children.size(), 1u);
      ASSERT_NE(&a->children[0], &b->children[0]);
      EXPECT_EQ(a->children[0].tag, b->children[0].tag);
      a = &a->children[0];
      b = &b->children[0];
      ++levels;
    }
    EXPECT_EQ(levels, 200000u);
    // After the loop both pointers are at the deepest node, the one that was given the binding, so
    // this shows that the arguments were copied down to the last level.
    EXPECT_EQ(b->args.size(), 1u);
    Node other = element("p");
    other.children.push_back(element("b"));
    other = copy;                // the old children go, the deep ones come
    other = std::move(root);     // and go again
    EXPECT_EQ(other.children.size(), 1u);
  });
}

// A set asked only about some names keeps every one of them that is read,
// whatever else it may turn away.
TEST(UsedNames, AFilteredSetKeepsEveryNameItWasGiven) {
  // 304 is the number of names added below: 300 numbered ones and 4 unusual ones. With 0 the
  // filter gets far more names than it was told to expect, and it must still not lose any of them.
  for (const size_t room : {size_t{0}, size_t{304}}) {
  auto only = std::make_shared<NameFilter>(room);
  std::vector<std::string> declared;
  for (int i = 0; i < 300; ++i) declared.push_back(std::string("s").append(std::to_string(i)));
  declared.insert(declared.end(), {"a", "größe", "x_y", std::string(100, 'q')});
  for (const std::string& name : declared) only->add(name);
  std::string text;
  // Each hole pairs a wanted name with "other", which was not given to the filter. The test does
  // not require that other is absent, since a filter may let some foreign names through.
  for (const std::string& name : declared) text.append("{").append(name).append(" + other} ");
  Node p = element("p");
  p.text = kept_text(text);
  NameSet names;
  // The filter has to be in place before names are collected, because it decides what the set
  // takes in.
  names.only = only;
  collect_node_names(p, names);
  for (const std::string& name : declared) EXPECT_TRUE(has(names, name)) << name;
  }
}

// Given many names, the filter still turns away nearly every other one,
// so a set that keeps only those does not grow with the misspellings.
TEST(UsedNames, AFilterForManyNamesTurnsAwayTheOthers) {
  constexpr int kNames = 100000;
  NameFilter only(kNames);
  // All names go in before the first question is asked, so the filter is measured when it is at
  // its fullest.
  for (int i = 0; i < kNames; ++i) only.add("name" + std::to_string(i));
  int passed = 0;
  for (int i = 0; i < kNames; ++i) {
    ASSERT_TRUE(only.may_hold("name" + std::to_string(i))) << i;
    // The swapped letters give a name of the same length with the same digits, a near miss of the
    // kind a misspelling produces.
    passed += only.may_hold("nmae" + std::to_string(i)) ? 1 : 0;
  }
  // 100000 / 50 is 2000, so fewer than 2 percent of the foreign names may pass. Names that were
  // given have no such margin: the loop stops at the first one refused.
  EXPECT_LT(passed, kNames / 50);
}

// A line may hold as many holes as it has bytes: they come parsed in order,
// text first and then the lines, and never more than a batch is held.
TEST(HoleBatches, ComeInOrderABoundedBatchAtATime) {
  // The sizes sit around the batch limit: none, one, a full batch, one more, and several batches
  // with a remainder. The line below adds one hole to each, so even count 0 yields one hole and a
  // count of kHoleBatch already needs a second batch.
  for (size_t count : {size_t{0}, size_t{1}, kHoleBatch, kHoleBatch + 1, 3 * kHoleBatch + 5}) {
    std::string text = "left ";
    for (size_t i = 0; i < count; ++i) text.append("{h").append(std::to_string(i)).append("}");
    Node p = element("p");
    p.text = kept_text(text);
    p.lines.push_back(kept_text("and {last + 1}"));
    std::vector<std::string> seen;
    size_t largest = 0;
    std::vector<ParsedHole> batch;
    for_each_hole_batch(p, batch, [&](std::span<const ParsedHole> holes) {
      // The callback is not called for an empty batch, so a receiver may rely on at least one
      // hole.
      EXPECT_FALSE(holes.empty());
      largest = std::max(largest, holes.size());
      for (const ParsedHole& hole : holes) {
        // The expression delivered with a hole must equal what parse_expr makes of the hole's
        // text, so that callers need not parse it again.
        EXPECT_EQ(parse_expr(hole.text), hole.expr) << hole.text;
        // The text is copied into a string, so the comparison after the walk does not depend on
        // what the batch holds by then.
        seen.emplace_back(hole.text);
      }
    });
    std::vector<std::string> want;
    for (size_t i = 0; i < count; ++i) want.push_back(std::string("h").append(std::to_string(i)));
    want.push_back("last + 1");
    EXPECT_EQ(seen, want) << count;
    EXPECT_LE(largest, kHoleBatch) << count;
  }
  // A block's lines are host code, with no holes.
  bool called = false;
  std::vector<ParsedHole> batch;
  // The template literal contains {b}, which would be a hole in ordinary text. In a js block it
  // must not lead to a call at all.
  for_each_hole_batch(block("js", {"let a = `${b}`"}), batch, [&](auto) { called = true; });
  EXPECT_FALSE(called);
}

TEST(RepeaterSource, Cases) {
  Document d;
  d.resources = {resource("tasks", "Task[]"), resource("tasks", "Other[]"), resource("bare", "")};

  // The modifier in front is passed over and the first literal names the source. The resource's
  // type wins over a written of=: "Task[]" gives Task, not Row.
  const auto from_tasks =
      repeater_source(d, element("list", {modifier("sm"), lit("tasks")}, {attr("of", word_value("Row"))}));
  ASSERT_TRUE(from_tasks);
  EXPECT_EQ(from_tasks->source, "tasks");
  EXPECT_EQ(from_tasks->row_type, "Task");  // the first resource of the name wins
  EXPECT_TRUE(from_tasks->from_resource);

  // A resource declared without a type is still a source, so callers must be ready for an empty
  // row type in an answer that exists.
  const auto untyped = repeater_source(d, element("table", {lit("bare")}));
  ASSERT_TRUE(untyped);
  EXPECT_EQ(untyped->row_type, "");
  EXPECT_TRUE(untyped->from_resource);

  // No resource is called rows, so the row type comes from of=, quoted or bare, and the first of
  // the two attributes decides.
  const auto from_of = repeater_source(
      d, element("list", {lit("rows")},
                 {attr("of", str_value("Row")), attr("of", word_value("Second"))}));
  ASSERT_TRUE(from_of);
  EXPECT_EQ(from_of->source, "rows");
  EXPECT_EQ(from_of->row_type, "Row");
  EXPECT_FALSE(from_of->from_resource);

  // Four ways to have no source: the argument is a binding and not a literal, the tag is not a
  // repeater, of= is bound, and neither a resource nor an of= gives the row type.
  EXPECT_FALSE(repeater_source(d, element("list", {bound("tasks")})));
  EXPECT_FALSE(repeater_source(d, element("card", {lit("tasks")})));
  EXPECT_FALSE(repeater_source(d, element("table", {lit("people")}, {attr("of", bound_value("x"))})));
  EXPECT_FALSE(repeater_source(d, element("list", {lit("people")})));
}

TEST(RepeaterFields, TheFirstResourceAndTypeOfANameAnswer) {
  Document d;
  d.resources = {resource("tasks", "Task[]"), resource("tasks", "Other[]")};
  d.types = {TypeDecl{"Other", {{"x", "string"}}, {}}, TypeDecl{"Task", {{"id", "string"}, {"done", "bool"}}, {}},
             TypeDecl{"Task", {{"late", "string"}}, {}}};
  const DeclIndex index(d);
  // The index answers with pointers to the document's own entries, so the document must outlive it
  // and its lists must not be reallocated meanwhile.
  EXPECT_EQ(index.resource("tasks"), &d.resources[0]);
  EXPECT_EQ(index.type("Task"), &d.types[1]);
  // Resources and types are looked up separately, so a name declared as one is not found as the
  // other.
  EXPECT_EQ(index.resource("Task"), nullptr);
  EXPECT_EQ(index.type("tasks"), nullptr);
  const std::vector<std::string> first{"id", "done"};
  EXPECT_EQ(repeater_fields(index, element("list", {lit("tasks")})), first);
  // Passing the document itself must give the same answer as passing an index built over it.
  EXPECT_EQ(repeater_fields(d, element("table", {lit("tasks")})), first);
  EXPECT_TRUE(repeater_fields(index, element("list", {lit("nothing")})).empty());
}

TEST(RepeaterFields, OneAnswerPerTypeWhoeverAsks) {
  // Every repeater over a type gets the index's one list of its fields, not
  // a copy: a page of many repeaters over one wide type copied it for each.
  Document d;
  d.resources = {resource("tasks", "Task[]"), resource("more", "Task[]")};
  d.types = {type("Task", {{"title", "string"}, {"id", "int"}, {"due", ""}}), type("Task", {{"x", "string"}}),
             type("", {{"a", "string"}})};
  const DeclIndex index(d);
  // The reference is held across the later queries, which compare its address, so asking the index
  // again must not move an answer it has already given.
  const TypeFieldNames& fields = repeater_row_fields(index, element("list", {lit("tasks")}));
  EXPECT_EQ(fields.names, (std::vector<std::string>{"title", "id", "due"}));
  // The text fields are title, a string, and due, which has no declared type. The int field id is
  // among the names but not among the texts.
  EXPECT_EQ(fields.texts, (std::vector<std::string>{"title", "due"}));
  EXPECT_TRUE(fields.keyed);
  EXPECT_EQ(&repeater_row_fields(index, element("table", {lit("more")})), &fields);
  EXPECT_EQ(&repeater_row_fields(index, element("list", {lit("rows")}, {attr("of", word_value("Task"))})), &fields);
  EXPECT_EQ(&index.row_fields("Task"), &fields);
  // No source is no type, even beside a type of the empty name.
  const TypeFieldNames& none = repeater_row_fields(index, element("list", {lit("rows")}));
  EXPECT_TRUE(none.names.empty());
  EXPECT_FALSE(none.keyed);
  EXPECT_EQ(index.row_fields("").names, (std::vector<std::string>{"a"}));
}

TEST(RepeaterFields, HoldsAnswersForFewFieldsAndForMany) {
  Document d;
  std::vector<FieldDecl> many;
  // The built names are temporaries, so they are kept in the document's own text store before the
  // field declarations refer to them.
  for (int i = 0; i < 40; ++i) many.push_back({d.texts->keep(concat({"f", std::to_string(i)})), "int"});
  d.types = {type("Few", {{"title", "string"}, {"id", ""}}), type("Many", many)};
  const DeclIndex index(d);
  // Two fields and forty must be answered by the same rules. f39 is the last field of Many and f40
  // lies just past it. The empty name is not a field, and a type that was not declared holds
  // nothing.
  for (const auto& [type_name, name, held] : std::vector<std::tuple<std::string, std::string, bool>>{
           {"Few", "title", true}, {"Few", "id", true}, {"Few", "f0", false}, {"Few", "", false},
           {"Many", "f0", true}, {"Many", "f39", true}, {"Many", "f40", false}, {"Many", "title", false},
           {"None", "title", false}}) {
    EXPECT_EQ(index.row_fields(type_name).holds(name), held) << type_name << " " << name;
  }
}

TEST(RepeaterFields, FromTheFirstTypeOfTheRowTypesName) {
  Document d;
  // Both pairs of brackets are removed, so the rows of Task[][] have the fields of Task.
  d.resources = {resource("tasks", "Task[][]")};
  d.types = {type("Task", {{"title", "string"}, {"done", "bool"}, {"due", ""}}),
             type("Task", {{"other", "string"}})};
  EXPECT_EQ(repeater_fields(d, element("list", {lit("tasks")})),
            (std::vector<std::string>{"title", "done", "due"}));
  EXPECT_TRUE(repeater_fields(d, element("list", {lit("rows")}, {attr("of", word_value("Nope"))})).empty());
  // The resource exists, but row is not a repeater tag, so there are no fields to give.
  EXPECT_TRUE(repeater_fields(d, element("row", {lit("tasks")})).empty());
}

TEST(TextFields, OnlyForAPlainTextState) {
  Document d;
  d.types = {type("Task", {{"title", "string"}, {"note", "string"}, {"done", "bool"}, {"tag", ""}})};
  d.resources = {resource("tasks", "Task[]")};

  d.states = {state("q", str_value(""))};
  // The untyped field tag counts as text beside the two strings, and the bool is dropped. The
  // order is that of the declaration.
  EXPECT_EQ(text_fields(d, "tasks", "q"), (std::vector<std::string>{"title", "note", "tag"}));
  EXPECT_TRUE(text_fields(d, "nope", "q").empty());
  EXPECT_TRUE(text_fields(d, "tasks", "nope").empty());

  d.states = {state("q", word_value("all"), {"all", "open"})};
  EXPECT_TRUE(text_fields(d, "tasks", "q").empty());
  d.states = {state("q", number_value(0))};
  EXPECT_TRUE(text_fields(d, "tasks", "q").empty());
  // The first state of the name decides.
  d.states = {state("q", number_value(0)), state("q", str_value(""))};
  EXPECT_TRUE(text_fields(d, "tasks", "q").empty());
}

TEST(ElementType, Table) {
  // Complete "[]" pairs are removed from the end for as long as there are any, so "[][]" becomes
  // empty. Brackets followed by other text, or left unclosed, stay as they are.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Task[]", "Task"}, {"Task[][]", "Task"}, {"Task", "Task"}, {"[]", ""},
      {"[][]", ""},       {"", ""},             {"Task[]x", "Task[]x"}, {"Task[", "Task["},
  };
  for (const auto& [ty, want] : cases) EXPECT_EQ(element_type(ty), want) << ty;
}

TEST(FindStateAndAttr, FirstMatchWinsAndCaseMatters) {
  Document d;
  d.states = {state("count", number_value(1)), state("count", number_value(2))};
  ASSERT_NE(find_state(d, "count"), nullptr);
  EXPECT_EQ(find_state(d, "count")->init.number, 1);
  EXPECT_EQ(find_state(d, "Count"), nullptr);

  // The same answers when the states are declared one by one, as the parser
  // does, and when a list set by other means follows them.
  Document many;
  for (const char* name : {"zeta", "count", "alpha", "count", "beta", "a"}) {
    // Each state's value is its position at the time it is added: zeta 0, count 1, alpha 2, and
    // the second count 3. Finding 1 for count therefore proves that the first declaration
    // answered.
    add_state(many, state(name, number_value(static_cast<double>(many.states.size()))));
  }
  ASSERT_NE(find_state(many, "count"), nullptr);
  EXPECT_EQ(find_state(many, "count")->init.number, 1);
  for (const char* name : {"zeta", "alpha", "beta", "a"}) {
    ASSERT_NE(find_state(many, name), nullptr) << name;
    EXPECT_EQ(find_state(many, name)->name, name);
  }
  // Near misses must find nothing: the empty name, another case, a prefix and an extension of
  // count, and names that were not declared.
  for (const char* name : {"", "b", "zz", "Count", "coun", "counts"}) EXPECT_EQ(find_state(many, name), nullptr) << name;
  // This state goes straight into the list and past add_state. A lookup must find it all the same,
  // as well as the one properly added after it and the earlier ones.
  many.states.push_back(state("late", number_value(9)));
  add_state(many, state("later", number_value(10)));
  ASSERT_NE(find_state(many, "late"), nullptr);
  EXPECT_EQ(find_state(many, "later")->init.number, 10);
  EXPECT_EQ(find_state(many, "count")->init.number, 1);

  // Past the table's growth, every name is found at its first declaration.
  auto name = [](int i) {
    std::string text = "s";
    text += std::to_string(i);
    return text;
  };
  Document grown;
  // The second round declares the same 3000 names again with value 1. A lookup must still give
  // value 0 and the address of one of the first 3000 entries, so the repeats may not displace what
  // was recorded before.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 3000; ++i) add_state(grown, state(name(i), number_value(round)));
  }
  for (int i = 0; i < 3000; ++i) {
    const State* found = find_state(grown, name(i));
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(found->init.number, 0) << i;
    EXPECT_EQ(found, &grown.states[i]) << i;
  }
  EXPECT_EQ(find_state(grown, "s3000"), nullptr);

  const Node n = element("list", {}, {attr("of", word_value("First")), attr("of", word_value("Second"))});
  ASSERT_NE(find_attr(n, "of"), nullptr);
  EXPECT_EQ(find_attr(n, "of")->text, "First");
  EXPECT_EQ(find_attr(n, "OF"), nullptr);
}

TEST(ValueText, Table) {
  // Whole numbers outside the signed 64-bit range are clamped to its ends, so 1e20 prints as
  // 9223372036854775807. Small fractions are written out without an exponent, and negative zero
  // loses its sign. 9007199254740993 is 2^53 + 1, which a double cannot hold, so the literal is
  // already 9007199254740992 before it is formatted.
  const std::pair<Value, std::string_view> cases[] = {
      {str_value("a b"), "a b"},
      {word_value("#top"), "#top"},
      {bound_value("count + 1"), "count + 1"},
      {bool_value(true), "true"},
      {bool_value(false), "false"},
      {flag_value(), "true"},
      {number_value(3), "3"},
      {number_value(-0.0), "0"},
      {number_value(2.5), "2.5"},
      {number_value(-0.5), "-0.5"},
      {number_value(0.1), "0.1"},
      {number_value(1e-7), "0.0000001"},
      {number_value(1e20), "9223372036854775807"},
      {number_value(-1e20), "-9223372036854775808"},
      {number_value(9007199254740993.0), "9007199254740992"},
      {number_value(std::numeric_limits<double>::infinity()), "inf"},
      {number_value(-std::numeric_limits<double>::infinity()), "-inf"},
      {number_value(std::numeric_limits<double>::quiet_NaN()), "NaN"},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(value_text(value), want);
}

TEST(JsDeclarations, TopLevelNamesInOrder) {
  // Only declarations at the very start of a line count, so the indented inner and the exported
  // hidden are left out. Destructuring and unfinished lines give no name. A name ends at "=" even
  // without a space, and "$" may be part of it. The repeated save is listed twice, because
  // duplicates are kept.
  const Node js = block("js", {
                                  "function save(item) {",
                                  "  const inner = 1",
                                  "}",
                                  "const total=0",
                                  "let $el = null",
                                  "var größe = 2",
                                  "async function load() {}",
                                  "async  function",
                                  "const {a, b} = obj",
                                  "const",
                                  "export function hidden() {}",
                                  "function save() {}",
                              });
  EXPECT_EQ(js_declarations(js),
            (std::vector<std::string>{"save", "total", "$el", "größe", "load", "save"}));
  EXPECT_TRUE(js_declarations(block("raw", {"function go() {}"})).empty());

  // One line feeds both queries differently.
  const Node go = block("js", {"function go() { count = 1 }"});
  // For this same line used_names reports function, go, count and 1, while only the declared name
  // is wanted here.
  EXPECT_EQ(js_declarations(go), (std::vector<std::string>{"go"}));
}

// A copied list of arguments holds copies of their expressions, not the
// same boxes.
TEST(ListOfArgs, CopiesAreDeep) {
  const List<Arg> list{Arg{Arg::Kind::Binding, "a", parse_expr("a")}, Arg{Arg::Kind::Literal, "b", {}}};
  const List<Arg> copy = list;
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_NE(&copy[0].expr.get(), &list[0].expr.get());
  EXPECT_EQ(copy[0].expr, list[0].expr);
  EXPECT_EQ(copy[1].text, "b");
}

TEST(ListOfArgs, AMovedDocumentKeepsItsNodesLists) {
  Document document;
  Node node;
  node.tag = "btn";
  node.args = {Arg{Arg::Kind::Literal, document.texts->keep("Save"), {}}};
  node.actions = {document.texts->keep("save()")};
  document.nodes.push_back(std::move(node));
  // The addresses are taken before the move. Finding them unchanged afterwards shows that the
  // lists' storage was handed over and not rebuilt. The texts came from the document's own store,
  // so they must also remain readable through the moved document.
  const Arg* args = document.nodes[0].args.data();
  const Text* actions = document.nodes[0].actions.data();
  Document moved = std::move(document);
  EXPECT_EQ(moved.nodes[0].args.data(), args);
  EXPECT_EQ(moved.nodes[0].actions.data(), actions);
  EXPECT_EQ(moved.nodes[0].args[0].text, "Save");
  EXPECT_EQ(moved.nodes[0].actions[0], "save()");
}

// An expression boxed in an arena is read as any other, copied to the heap,
// and its own parts (the path's segments) are let go with it, though its
// room stays with the arena.
TEST(ListArena, ExpressionsBoxedThereReadAndCopyAsOnTheHeap) {
  // Declared first so that it is destroyed last, after the boxes that may have their room in it.
  ListArena arena;
  const std::string source = "a_root_name_longer_than_a_short_string.items.count";
  ExprBox boxed(parse_expr(source), &arena);
  const ExprBox heap(parse_expr(source));
  EXPECT_EQ(boxed, heap);
  EXPECT_EQ(boxed->kind, Expr::Kind::Path);
  ExprBox copy = boxed;
  EXPECT_NE(&copy.get(), &boxed.get());
  EXPECT_EQ(copy, heap);
  ExprBox moved = std::move(boxed);
  EXPECT_EQ(moved, heap);
  // A box that was moved from reads as a default expression, so it can still be dereferenced.
  EXPECT_EQ(boxed.get(), Expr());
  // The assignments cross between the two kinds of storage: here a heap copy replaces the box that
  // came from the arena, and below an arena box replaces a heap one.
  moved = copy;
  EXPECT_EQ(moved, heap);
  copy = ExprBox(parse_expr("b"), &arena);
  EXPECT_EQ(copy->text, "b");
}

TEST(ListArena, ATreeCopiedThereEqualsItsSourceAndOutlivesIt) {
  ListArena arena;
  Node leaf;
  leaf.tag = "text";
  leaf.args = {Arg{Arg::Kind::Binding, "name", parse_expr("name")}};
  leaf.lines = {Text("a line")};
  Node root;
  root.tag = "row";
  root.attrs = {Attr{"gap", Value{Value::Kind::Number, false, {}, 4, {}}, {}}};
  root.actions = {Text("go()")};
  root.children = {leaf, leaf};
  // The source has its own allocation so that it can be destroyed before the copy is read.
  // Anything the copy still shared with it would then be dangling.
  auto source = std::make_unique<Node>(root);
  const Node copy = copy_tree(*source, &arena);
  source.reset();
  ASSERT_EQ(copy.children.size(), 2u);
  EXPECT_EQ(copy.tag, "row");
  EXPECT_EQ(copy.attrs[0].value.number, 4);
  EXPECT_EQ(copy.actions[0], "go()");
  EXPECT_EQ(copy.children[1].args[0].expr->text, "name");
  EXPECT_EQ(copy.children[1].lines[0], "a line");
  // What it copies from the arena's tree is deep and on the heap.
  const Node again = copy;
  EXPECT_NE(again.children.data(), copy.children.data());
  EXPECT_EQ(again.children[0].args[0].expr->text, "name");
}

// A document's trees are let go before the arenas their lists are in, also
// when another document is assigned over it.
TEST(ListArena, AnAssignedDocumentLetsItsTreesGoFirst) {
  // One pass puts the arguments in an arena made here, and the other uses whatever tree_lists a
  // new document starts with.
  for (const bool tree_arena : {false, true}) {
    Document document;
    if (tree_arena) document.tree_lists = std::make_shared<ListArena>();
    std::vector<Arg> args{Arg{Arg::Kind::Binding, "a", parse_expr("a")}};
    std::vector<Node> children(2);
    Node node;
    node.tag = "row";
    node.args = take_list(args, document.tree_lists.get());
    node.children = take_list(children, document.def_lists.get());
    document.nodes.push_back(std::move(node));
    // The old nodes have lists in the old document's arenas. If the assignment released those
    // arenas first, destroying the nodes would touch freed memory. That order is what this test
    // exercises, and the check below only confirms the result.
    document = Document();
    EXPECT_TRUE(document.nodes.empty());
  }
}

}  // namespace
}  // namespace vell
