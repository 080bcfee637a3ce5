/*
 * Pins down the exact values and generated text of the table, filter, select and boolean-field
 * helpers the backends share. Table cases parse a one-line source with `first` and hand over its
 * node, while filter cases pass plain strings and lists, with no document. Most expected markup
 * and JavaScript is compared whole, so a changed indent or line break in the output fails here
 * just as a changed condition does. Neighbouring cases often differ in one input, which shows
 * which input decides the outcome.
 */
#include "codegen/tables.h"
#include "ast/text_testing.h"

#include <gtest/gtest.h>

#include <deque>

#include "codegen/testing.h"
#include "codegen/theme.h"

namespace vell {
namespace {

using testing::doc;
using testing::html_gap;
using testing::messages;
using Strings = std::vector<std::string>;

// A state's domain, as the parser makes it.
std::vector<Text> members(std::initializer_list<Text> texts) { return texts; }

// The first node of a document that lives as long as the test: the node's
// texts are the document's.
const Node& first(std::string_view source) {
  // A deque keeps references to its elements valid when it grows at the end; a vector would move
  // the documents and leave earlier nodes dangling. Nothing is removed, so one expression may hold
  // several results.
  thread_local std::deque<Document> docs;
  return docs.emplace_back(doc(source)).nodes.at(0);
}

TEST(TableCols, Values) {
  // The value splits into "Name", " ", " Email " and "", and the two blank pieces vanish, leaving
  // two columns.
  EXPECT_EQ(table_cols(first("table rows cols=\"Name, , Email ,\"")), (Strings{"Name", "Email"}));
  EXPECT_EQ(table_cols(first("table rows cols=Name")), (Strings{"Name"}));
  EXPECT_EQ(table_cols(first("table rows cols=\"A\" cols=\"B,C\"")), (Strings{"A"}));
  // The bytes are U+2003 before the name and U+00A0 after it, so trimming must know Unicode white
  // space, not just ASCII. A name starting with A to F would be swallowed by the hex escape before
  // it.
  EXPECT_EQ(table_cols(first("table rows cols=\"\xE2\x80\x83Name\xC2\xA0\"")), (Strings{"Name"}));
  EXPECT_TRUE(table_cols(first("table rows cols=3")).empty());
  EXPECT_TRUE(table_cols(first("table rows cols={c}")).empty());
  EXPECT_TRUE(table_cols(first("table rows cols")).empty());
  EXPECT_TRUE(table_cols(first("table rows")).empty());
}

TEST(TableHead, Markup) {
  EXPECT_EQ(table_head(first("table rows"), "  ", "class"), std::nullopt);
  // The class text is read from the builtin theme, so restyling `th` there does not break the
  // expected markup.
  const std::string th = builtin_classes("th", {});
  ASSERT_FALSE(th.empty());
  // The indent of four spaces is the caller's own level: `<thead>` starts two deeper, at six, and
  // each nested element adds two more.
  EXPECT_EQ(table_head(first("table rows cols=\"Name, R&D <x>\""), "    ", "className"),
            "      <thead>\n"
            "        <tr>\n"
            "          <th scope=\"col\" className=\"" + th + "\">Name</th>\n"
            "          <th scope=\"col\" className=\"" + th + "\">R&amp;D &lt;x&gt;</th>\n"
            "        </tr>\n"
            "      </thead>\n");
  // Braces open code in JSX and Svelte markup, so they never reach it raw;
  // quotes are text there and stay.
  EXPECT_EQ(table_head(first("table rows cols=\"{a}, \\\"q\\\"\""), "", "class"),
            "  <thead>\n"
            "    <tr>\n"
            "      <th scope=\"col\" class=\"" + th + "\">&#123;a&#125;</th>\n"
            "      <th scope=\"col\" class=\"" + th + "\">\"q\"</th>\n"
            "    </tr>\n"
            "  </thead>\n");
}

TEST(CheckTableCols, Warnings) {
  // One list collects the results of all three calls, so the messages below stand in call order
  // and the matching first table must add none.
  DiagnosticList d;
  check_table_cols(d, "react", first("table rows cols=\"Name, Email\""), 2);
  EXPECT_TRUE(d.empty());
  check_table_cols(d, "react", first("table rows cols=\"Name, Email\""), 3);
  // With no `cols=` the missing columns are what gets reported, not a mismatch of counts.
  check_table_cols(d, "html", first("table rows"), 0);
  EXPECT_EQ(messages(d),
            (Strings{"`react` backend: `cols=` names 2 column(s) but the row template renders 3; "
                     "the headers would not line up with the data",
                     html_gap("a `table` with no `cols=`, so its columns have no headers and a "
                              "screen reader cannot associate a cell with one — add "
                              "`cols=\"First, Second\"`")}));
  EXPECT_EQ(d[0].severity, Severity::Warning);
}

TEST(FilterPipeline, Search) {
  const std::string expected =
      "q.trim() === \"\"\n"
      "        ? rows\n"
      "        : rows.filter((it) =>\n"
      "            [it.title, it.notes].some((v) =>\n"
      "              String(v).toLowerCase().includes(q.trim().toLowerCase()),\n"
      "            ),\n"
      "          )";
  // Text fields decide this case: the same kind of domain and done field, given without them,
  // produces the open/done chain.
  EXPECT_EQ(filter_pipeline("rows", "q", members({"all", "open"}), {"title"}, {"title", "notes"}, "done"),
            expected);
  EXPECT_EQ(filter_pipeline("rows", "q", {}, {}, {"title", "notes"}, std::nullopt), expected);
}

// A field is any name a type declares: one that is no identifier is read
// as a quoted member, so that it cannot end the expression it stands in.
TEST(FilterPipeline, FieldsThatAreNoIdentifiersAreQuotedMembers) {
  const std::string search = *filter_pipeline("rows", "q", {}, {}, {"title", "phon`].map(alert)//"}, std::nullopt);
  EXPECT_NE(search.find("[it.title, it[\"phon`].map(alert)//\"]].some("), std::string::npos) << search;
  EXPECT_NE(filter_pipeline("r", "f", members({"all", "done"}), {}, {}, "is done")->find("r.filter((it) => it[\"is done\"])"),
            std::string::npos);
  // Only the row side becomes a quoted member; the state expression `f` is written as given.
  EXPECT_EQ(filter_pipeline("r", "f", members({"all", "x"}), {"a-b"}, {}, std::nullopt, "a-b"),
            "f === \"all\" ? r : r.filter((it) => it[\"a-b\"] === f)");
}

TEST(FilterPipeline, OpenDoneChain) {
  // Branches follow the domain's order, and "all" gets no branch of its own because the final else
  // already yields every row.
  EXPECT_EQ(filter_pipeline("todos", "filter", members({"all", "open", "done"}), {}, {}, "done"),
            "filter === \"open\"\n"
            "        ? todos.filter((it) => !it.done)\n"
            "        : filter === \"done\"\n"
            "          ? todos.filter((it) => it.done)\n"
            "          : todos");
  // A member spelled like the boolean field itself selects the rows where it is true, just as
  // "done" does.
  EXPECT_EQ(filter_pipeline("r", "f", members({"all", "done", "starred"}), {}, {}, "starred"),
            "f === \"done\"\n"
            "        ? r.filter((it) => it.starred)\n"
            "        : f === \"starred\"\n"
            "          ? r.filter((it) => it.starred)\n"
            "          : r");
  EXPECT_EQ(filter_pipeline("r", "f", members({"open"}), {}, {}, "done"),
            "f === \"open\"\n"
            "        ? r.filter((it) => !it.done)\n"
            "        : r");
}

TEST(FilterPipeline, EqualityAndNone) {
  // A domain of "all" alone gives nothing to filter by, even though the row has a field named `f`.
  EXPECT_EQ(filter_pipeline("r", "f", members({"all"}), {"f"}, {}, "done"), std::nullopt);
  EXPECT_EQ(filter_pipeline("r", "f", {}, {"f"}, {}, "done"), std::nullopt);
  EXPECT_EQ(filter_pipeline("r", "f", members({"all", "open", "done"}), {"title"}, {}, std::nullopt),
            std::nullopt);
  EXPECT_EQ(filter_pipeline("r", "status", members({"all", "open", "done"}), {"status"}, {}, std::nullopt),
            "status === \"all\" ? r : r.filter((it) => it.status === status)");
  // Equality with a row field wins over the done field, and without "all" in the domain no
  // unfiltered branch is written.
  EXPECT_EQ(filter_pipeline("r", "status", members({"open", "closed"}), {"status"}, {}, "done"),
            "r.filter((it) => it.status === status)");
  // "open" could be lowered through `done`, but "closed" cannot, so the whole filter is refused
  // rather than partly built.
  EXPECT_EQ(filter_pipeline("r", "f", members({"open", "closed"}), {"title"}, {}, "done"), std::nullopt);
  // The state read through an object is compared with the row field of its bare name.
  EXPECT_EQ(filter_pipeline("s.r", "s.status", members({"all", "open"}), {"status"}, {}, std::nullopt, "status"),
            "s.status === \"all\" ? s.r : s.r.filter((it) => it.status === s.status)");
}

TEST(SelectOptions, ChildrenThenStateDomain) {
  const Document d = doc(
      "state level=low|mid|high\n"
      "select level\n"
      "select nothing\n"
      "select\n");
  // A copy takes the children, so the node in `d` stays childless for the fallback checked further
  // down.
  Node with_children = d.nodes.at(0);
  auto child = [](std::string tag, std::optional<std::string> text, std::vector<Arg> args = {}) {
    Node n;
    n.tag = kept_text(tag);
    if (text) n.text = kept_text(*text);
    n.args = std::move(args);
    return n;
  };
  Arg literal;
  literal.text = "b";
  Arg modifier;
  modifier.kind = Arg::Kind::Modifier;
  modifier.text = "sm";
  // Only two of the five yield an option: "a" after trimming, and "b" from the first literal once
  // the modifier is passed over. The blank text, the option with neither text nor arguments and
  // the `text` child are dropped.
  with_children.children = {child("option", "  a  "), child("option", " \xE2\x80\x83"),
                            child("option", std::nullopt), child("option", std::nullopt, {modifier, literal}),
                            child("text", "c")};
  EXPECT_EQ(select_options(d, with_children), (Strings{"a", "b"}));
  EXPECT_EQ(option_children(with_children), (std::vector<std::string_view>{"a", "b"}));
  EXPECT_EQ(select_options(d, d.nodes.at(0)), (Strings{"low", "mid", "high"}));
  // `nothing` names no declared state, and the last select has no literal at all; both give an
  // empty list.
  EXPECT_TRUE(select_options(d, d.nodes.at(1)).empty());
  EXPECT_TRUE(select_options(d, d.nodes.at(2)).empty());
}

TEST(BoolFields, OneBooleanFieldPerResource) {
  // `cs` is left out for having two boolean fields, `xs` because no type X is declared. `bs` comes
  // before `as` although type A is declared first.
  const Document d = doc(
      "type A {id, done:bool}\n"
      "type B {id, finished:boolean}\n"
      "type C {done:bool, starred:boolean}\n"
      "type D {id, flag:Bool}\n"
      "data bs:B[] GET /b\n"
      "data cs:C[] GET /c\n"
      "data xs:X[] GET /x\n"
      "data as:A[] GET /a\n"
      "data ds:D GET /d\n");
  // "boolean" is a boolean as much as "bool"; the match is exact otherwise.
  EXPECT_EQ(bool_fields(d, DeclIndex(d)), (std::vector<std::pair<std::string, std::string>>{
                                {"bs", "finished"}, {"as", "done"}}));
}

TEST(BoolFields, TheFirstTypeOfANameIsTheRowType) {
  // Merging the two declarations would give T two boolean fields and drop both resources; letting
  // the last one win would report `done`.
  const Document d = doc(
      "type T {id, open:bool}\n"
      "type T {id, done:bool}\n"
      "data ts:T[] GET /t\n"
      "data us:T[] GET /u\n");
  EXPECT_EQ(bool_fields(d, DeclIndex(d)), (std::vector<std::pair<std::string, std::string>>{{"ts", "open"}, {"us", "open"}}));
}

}  // namespace
}  // namespace vell
