/*
 * Checks how expressions over a page's declarations are typed and which findings misuse gives.
 * Most tests parse a small page, build a `TypeEnv` from its document and then either look up
 * states, types and row fields in it directly or run an expression through `infer_expr` or
 * `check_domain`. The helpers `type_of` and `domain_of` do those steps for one expression, and
 * tables of cases compare the resulting type and the exact messages. With glibc, a last test
 * measures the heap that a page of many types keeps in use.
 */
#include "compiler/types.h"

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <string>

#include "parser/lib.h"
#include "registry/lib.h"

namespace vell {
namespace {

// Compared in full with the help of the type findings, including the one for a type without a
// boolean field, so a change of wording in the checker has to be made here too.
constexpr std::string_view kStateTypeHelp =
    "state types are inferred from their initial value: `state n=0` is a number, "
    "`state s=\"\"` a string, `state b=false` a boolean";
// The undeclared field finding shares its code with the type findings but carries this help
// instead.
constexpr std::string_view kNoFieldHelp =
    "an aggregate after a field counts the rows where that field is truthy, so the field has "
    "to exist on the row type; comparing a field to a value is `where=` on the repeater, not "
    "an aggregate";

constexpr std::string_view kDeclarations =
    "page P\n"
    "type Todo {title, done:bool}\n"
    "data todos:Todo[] GET /api/todos\n"
    "state n=0\n"
    "state s=\"\"\n"
    "state b=false\n"
    "state f\n"
    "state x={count}\n"
    "state filter=all|open|done\n";

// Keeps the inferred type beside the findings, because misuse still yields a type and the tests
// check both.
struct Typed {
  Ty ty;
  DiagnosticList diagnostics;
};

// The parse result and the environment end with this call, so the findings it returns have to
// stand without them. Findings of the parser itself are not looked at.
Typed type_of(std::string_view declarations, std::string_view text) {
  const ParseResult parsed = parse(declarations, Registry::builtin());
  const TypeEnv env = TypeEnv::make(parsed.document);
  Typed typed{Ty::Unknown, {}};
  // Four different numbers make a span that a test can recognise when it checks that findings
  // carry the span passed in.
  typed.ty = infer_expr(parse_expr(text), env, Span{1, 2, 3, 4}, typed.diagnostics);
  return typed;
}

// Runs the domain check alone, so type misuse in the same expression does not add to the count of
// findings.
DiagnosticList domain_of(std::string_view declarations, std::string_view text) {
  const ParseResult parsed = parse(declarations, Registry::builtin());
  const TypeEnv env = TypeEnv::make(parsed.document);
  DiagnosticList diagnostics;
  check_domain(parse_expr(text), env, Span{1, 2, 3, 4}, diagnostics);
  return diagnostics;
}

TEST(TypeModel, NamesAndFieldTypes) {
  EXPECT_EQ(ty_message_name(Ty::Num), "a number");
  EXPECT_EQ(ty_message_name(Ty::Str), "a string");
  EXPECT_EQ(ty_message_name(Ty::Bool), "a boolean");
  EXPECT_EQ(ty_message_name(Ty::List), "a list");
  EXPECT_EQ(ty_message_name(Ty::Unknown), "an unknown type");
  EXPECT_EQ(ty_debug_name(Ty::Unknown), "Unknown");
  for (std::string_view name : {"int", "float", "number"})
    EXPECT_EQ(ty_from_field_type(name), Ty::Num);
  for (std::string_view name : {"bool", "boolean"}) EXPECT_EQ(ty_from_field_type(name), Ty::Bool);
  for (std::string_view name : {"string", "date", "", "Int", "BOOL"}) {
    EXPECT_EQ(ty_from_field_type(name), Ty::Str) << name;
  }
}

TEST(TypeModel, StateTypesFollowTheirInitialValue) {
  const ParseResult parsed = parse(kDeclarations, Registry::builtin());
  const TypeEnv env = TypeEnv::make(parsed.document);
  // A state without an initial value, `f`, counts as a string, and so does a state with a list of
  // choices, `filter`.
  const std::pair<std::string_view, Ty> expected[] = {
      {"n", Ty::Num}, {"s", Ty::Str},     {"b", Ty::Bool},
      {"f", Ty::Str}, {"x", Ty::Unknown}, {"filter", Ty::Str},
  };
  for (const auto& [name, ty] : expected) {
    // `find` gives null for a name that is not declared, so this has to stop the test before the
    // next line dereferences the result.
    ASSERT_NE(env.states->find(name), nullptr) << name;
    EXPECT_EQ(state_ty(*env.states->find(name)), ty) << name;
  }
  ASSERT_NE(env.resources->find("todos"), nullptr);
  ASSERT_NE(env.resources->find("todos")->find("done"), nullptr);
  EXPECT_EQ(*env.resources->find("todos")->find("done"), Ty::Bool);
  EXPECT_EQ(env.resources->find("todo"), nullptr);
  EXPECT_EQ(env.row, nullptr);
  const RowFields row{{"title", Ty::Str}};
  const TypeEnv inner = env.with_row(&row);
  // The inner environment keeps the address of the row rather than a copy, so the row must outlive
  // it. The outer environment is left as it was.
  EXPECT_EQ(inner.row, &row);
  EXPECT_EQ(env.row, nullptr);
}

// Both pairs differ in type so that the winner shows: `v` would be a number by its first
// declaration and is a string by its second, while `a` goes from string to number. The domain
// check goes the other way and takes the first state of a name.
TEST(TypeModel, ALaterDeclarationReplacesAnEarlierOne) {
  const ParseResult parsed =
      parse("page P\nstate v=0\nstate v=\"\"\ntype T {a}\ntype T {a:int}\ndata r:T[] GET /r\n",
            Registry::builtin());
  const TypeEnv env = TypeEnv::make(parsed.document);
  ASSERT_NE(env.states->find("v"), nullptr);
  EXPECT_EQ(state_ty(*env.states->find("v")), Ty::Str);
  ASSERT_NE(env.resources->find("r"), nullptr);
  ASSERT_NE(env.resources->find("r")->find("a"), nullptr);
  EXPECT_EQ(*env.resources->find("r")->find("a"), Ty::Num);
}

TEST(TypeModel, TheRowsALaterDeclarationLeaves) {
  // Of the fields of one name the last counts; a later resource whose type
  // is not declared leaves the row of the one before it.
  const ParseResult parsed = parse(
      "page P\ntype T {b:bool, a, a:int, c}\ntype U {z}\ntype U {y}\n"
      "data r:T[] GET /r\ndata r:V[] GET /r\ndata u:U[] GET /u\n",
      Registry::builtin());
  const TypeEnv env = TypeEnv::make(parsed.document);
  const RowFields* row = env.resources->find("r");
  ASSERT_NE(row, nullptr);
  std::vector<std::pair<std::string_view, Ty>> fields(row->begin(), row->end());
  // The fields come out sorted by name, not in the declared order b, a, a, c, and the repeated
  // name appears once.
  const std::vector<std::pair<std::string_view, Ty>> expected{{"a", Ty::Num}, {"b", Ty::Bool}, {"c", Ty::Str}};
  EXPECT_EQ(fields, expected);
  ASSERT_NE(env.types->find("U"), nullptr);
  // The second `U` replaces the first as a whole; their fields are not merged.
  EXPECT_EQ(env.types->find("U")->find("z"), nullptr);
  EXPECT_NE(env.types->find("U")->find("y"), nullptr);
  // Equal pointers mean that a resource refers to the row held for its type and has no row of its
  // own.
  EXPECT_EQ(env.resources->find("u"), env.types->find("U"));
  EXPECT_EQ(env.types->find("V"), nullptr);
}

TEST(InferExpr, OperatorsAndTheirMisuse) {
  struct Case {
    std::string_view text;
    Ty ty;
    std::vector<std::string> messages;
  };
  // For `+`, a string on either side makes the result a string and excuses a boolean, so `b + s`
  // passes while `b + 1` does not. When both operands are wrong only one is reported. An unknown
  // operand silences the check. Misuse does not stop inference: in `(s + 1) * 2` the sum is a
  // string, so the product gives one finding and is still a number. `&&` and `||` have an unknown
  // type, yet both of their sides are checked.
  const Case cases[] = {
      {"1", Ty::Num, {}},
      {"\"a\"", Ty::Str, {}},
      {"true", Ty::Bool, {}},
      {"a b", Ty::Unknown, {}},
      {"s + 1", Ty::Str, {}},
      {"1 + b", Ty::Num, {"cannot add a boolean"}},
      {"b + 1", Ty::Num, {"cannot add a boolean"}},
      {"b + s", Ty::Str, {}},
      {"todos + 1", Ty::Num, {"cannot add a list"}},
      {"todos + b", Ty::Num, {"cannot add a boolean"}},
      {"n - s", Ty::Num, {"cannot do arithmetic on a string"}},
      {"b * s", Ty::Num, {"cannot do arithmetic on a boolean"}},
      {"n / todos", Ty::Num, {"cannot do arithmetic on a list"}},
      {"n == s", Ty::Bool, {"comparing a number with a string is always false"}},
      {"todos != b", Ty::Bool, {"comparing a list with a boolean is always false"}},
      {"zz == 1", Ty::Bool, {}},
      {"x == 1", Ty::Bool, {}},
      {"n == 2", Ty::Bool, {}},
      {"s > 1", Ty::Bool, {"cannot order a string"}},
      {"b < s", Ty::Bool, {"cannot order a boolean"}},
      {"1 <= todos", Ty::Bool, {"cannot order a list"}},
      {"n >= 1", Ty::Bool, {}},
      {"!n", Ty::Bool, {}},
      {"!!(s - 1)", Ty::Bool, {"cannot do arithmetic on a string"}},
      {"-s", Ty::Num, {"cannot negate a string"}},
      {"-b", Ty::Num, {"cannot negate a boolean"}},
      {"-n", Ty::Num, {}},
      {"n > 0 && b", Ty::Unknown, {}},
      {"s - 1 || b - 1",
       Ty::Unknown,
       {"cannot do arithmetic on a string", "cannot do arithmetic on a boolean"}},
      {"(s + 1) * 2", Ty::Num, {"cannot do arithmetic on a string"}},
  };
  for (const Case& c : cases) {
    const Typed typed = type_of(kDeclarations, c.text);
    EXPECT_EQ(typed.ty, c.ty) << c.text;
    std::vector<std::string> got;
    for (const Diagnostic& d : typed.diagnostics) {
      got.push_back(d.message.str());
      EXPECT_EQ(d.code(), "VELL0065") << c.text;
      EXPECT_EQ(d.help, std::string(kStateTypeHelp)) << c.text;
      EXPECT_FALSE(d.suggestion) << c.text;
      // The parentheses around the span are needed, as the macro would otherwise split its braces
      // at the commas.
      EXPECT_EQ(d.span, (Span{1, 2, 3, 4})) << c.text;
    }
    // Comparing whole lists also fixes the number of findings and their order, left operand first.
    EXPECT_EQ(got, c.messages) << c.text;
  }
}

TEST(InferExpr, PathsStepsAndAggregates) {
  struct Case {
    std::string_view text;
    Ty ty;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"todos", Ty::List, {}},
      {"todos.count", Ty::Num, {}},
      {"todos.length", Ty::Num, {}},
      {"todos.done.count", Ty::Num, {}},
      {"todos.title.count", Ty::Num, {}},
      {"todos.title", Ty::Str, {}},
      {"todos.open.count", Ty::Num, {}},
      {"todos.done", Ty::List, {}},
      {"todos.open", Ty::List, {}},
      {"todos.sum", Ty::Num, {}},
      {"s.trim", Ty::Str, {}},
      {"s.count", Ty::Num, {}},
      {"x.trim", Ty::Str, {}},
      {"zz.trim.count", Ty::Num, {}},
      {"zz.sum.count", Ty::Num, {"`zz.sum` is Num, and `.count` needs a list or a string"}},
      {"n.trim", Ty::Str, {"`n` is Num, and `.trim` needs a string"}},
      {"todos.upper", Ty::Str, {"`todos` is List, and `.upper` needs a string"}},
      {"s.sum", Ty::Num, {"`s` is Str, and `.sum` needs a number"}},
      {"n.count", Ty::Num, {"`n` is Num, and `.count` needs a list or a string"}},
      {"b.length", Ty::Num, {"`b` is Bool, and `.count` needs a list or a string"}},
      {"n.open", Ty::List, {"`n` is Num, and `.open` filters a list of rows"}},
      {"s.lower.done", Ty::List, {"`s.lower` is Str, and `.done` filters a list of rows"}},
      {"n.count.count",
       Ty::Num,
       {"`n` is Num, and `.count` needs a list or a string",
        "`n.count` is Num, and `.count` needs a list or a string"}},
      {"s.x", Ty::Unknown, {}},
      {"!n.trim", Ty::Bool, {"`n` is Num, and `.trim` needs a string"}},
  };
  for (const Case& c : cases) {
    const Typed typed = type_of(kDeclarations, c.text);
    EXPECT_EQ(typed.ty, c.ty) << c.text;
    std::vector<std::string> got;
    for (const Diagnostic& d : typed.diagnostics) {
      got.push_back(d.message.str());
      EXPECT_EQ(d.help, std::string(kStateTypeHelp)) << c.text;
    }
    EXPECT_EQ(got, c.messages) << c.text;
  }
}

// Each misused step of a chain quotes the path before it: past a few dozen
// steps it is cut, as a declaration quoted at a use is, so that one long
// chain does not give findings in its square.
TEST(InferExpr, ALongChainsPathIsCutInItsFindings) {
  std::string chain = "n";
  for (int i = 0; i < 300; ++i) chain += ".count";
  const Typed typed = type_of(kDeclarations, chain);
  // `n` is a number and so is the result of each `.count`, so all 300 steps are misused and
  // finding k quotes `n` followed by k steps.
  ASSERT_EQ(typed.diagnostics.size(), 300u);
  std::string whole = "n";
  for (int i = 0; i < 42; ++i) whole += ".count";  // 253 bytes: the last that fit in 256
  const std::string tail = " is Num, and `.count` needs a list or a string";
  EXPECT_EQ(typed.diagnostics[42].message, "`" + whole + "`" + tail);
  // With 43 steps the path would take 1 + 43 * 6 = 259 bytes. From there on the quote stops after
  // the last whole step that fits, and the ellipsis stands for the rest.
  for (size_t k = 43; k < typed.diagnostics.size(); ++k) {
    EXPECT_EQ(typed.diagnostics[k].message, "`" + whole + ".…`" + tail) << k;
  }
}

TEST(InferExpr, AFieldTheRowDoesNotDeclare) {
  const Typed typed = type_of(kDeclarations, "todos.titel.count");
  EXPECT_EQ(typed.ty, Ty::Num);
  ASSERT_EQ(typed.diagnostics.size(), 1u);
  const Diagnostic& d = typed.diagnostics[0];
  EXPECT_EQ(d.code(), "VELL0065");
  EXPECT_EQ(d.code_id, Code::VELL0065);
  EXPECT_EQ(d.message, "`todos` has no field `titel`; the row declares done, title");
  EXPECT_EQ(d.help, std::string(kNoFieldHelp));
  EXPECT_EQ(d.severity, Severity::Error);

  // A type without fields is still a known row, so the field is reported and the list at the end
  // of the message is empty.
  const Typed empty = type_of("page P\ntype E\ndata es:E[] GET /e\n", "es.a");
  ASSERT_EQ(empty.diagnostics.size(), 1u);
  EXPECT_EQ(empty.diagnostics[0].message, "`es` has no field `a`; the row declares ");
  // After an undeclared field nothing more is known, so nothing more is said.
  EXPECT_EQ(type_of(kDeclarations, "todos.titel.sum").diagnostics.size(), 1u);
}

TEST(InferExpr, BooleanFieldsDecideOpenAndDone) {
  // `bool` and `boolean` both count as flags, which makes two here and leaves `.open` without a
  // single field to filter on.
  const std::string two_flags =
      "page P\ntype Todo {title, done:bool, starred:boolean}\ndata todos:Todo[] GET /t\n";
  EXPECT_EQ(type_of(two_flags, "todos.open").diagnostics.size(), 1u);
  EXPECT_EQ(type_of(two_flags, "todos.open").diagnostics[0].message,
            "`todos` has more than one boolean field (done, starred), so `.open` is ambiguous — "
            "filter with `where` instead");
  const std::string no_flags = "page P\ntype Todo {title, n:int}\ndata todos:Todo[] GET /t\n";
  const Typed none = type_of(no_flags, "todos.done.count");
  ASSERT_EQ(none.diagnostics.size(), 1u);
  EXPECT_EQ(none.diagnostics[0].message,
            "`todos` has no boolean field, so `.done` has no state to filter on");
  EXPECT_EQ(none.diagnostics[0].help, std::string(kStateTypeHelp));
  // Without the type nothing is known about the rows.
  EXPECT_TRUE(
      type_of("page P\ndata todos:Todo[] GET /t\n", "todos.open.count").diagnostics.empty());
  // A resource is a list even when its row type is not declared, so it can still be counted.
  EXPECT_EQ(type_of("page P\ndata todos:Todo[] GET /t\n", "todos.count").ty, Ty::Num);
}

TEST(InferExpr, TheRowInScopeComesFirst) {
  const ParseResult parsed = parse(kDeclarations, Registry::builtin());
  const TypeEnv env = TypeEnv::make(parsed.document);
  // `n` is also a state on the page, a number there, so the boolean shows that the row is asked
  // before the states.
  const RowFields row{{"title", Ty::Str}, {"n", Ty::Bool}};
  const TypeEnv inner = env.with_row(&row);
  DiagnosticList diagnostics;
  EXPECT_EQ(infer_expr(parse_expr("title"), inner, Span{}, diagnostics), Ty::Str);
  EXPECT_EQ(infer_expr(parse_expr("n"), inner, Span{}, diagnostics), Ty::Bool);
  EXPECT_EQ(infer_expr(parse_expr("title"), env, Span{}, diagnostics), Ty::Unknown);
  EXPECT_EQ(infer_expr(parse_expr("n"), env, Span{}, diagnostics), Ty::Num);
  // A bare name that is not found, such as `title` outside the row, is unknown without a finding.
  EXPECT_TRUE(diagnostics.empty());
}

TEST(CheckDomain, ComparisonsOutsideTheDomain) {
  const std::string message = "`filter` can never equal `doing`: it is not in its domain";
  const std::string help =
      "one of: all, open, done — a comparison outside the domain is dead code, not a type error";
  // The comparison is found with the name on either side, with either kind of quote, and nested
  // below `&&`, `!` or another comparison.
  for (std::string_view text :
       {"filter == \"doing\"", "\"doing\" != filter", "b && filter == 'doing'",
        "!(filter == \"doing\")", "(n > 1) == (filter == \"doing\")"}) {
    const auto found = domain_of(kDeclarations, text);
    ASSERT_EQ(found.size(), 1u) << text;
    EXPECT_EQ(found[0].code(), "VELL0080") << text;
    EXPECT_EQ(found[0].message, message) << text;
    EXPECT_EQ(found[0].help, help) << text;
    EXPECT_EQ(found[0].severity, Severity::Error) << text;
    EXPECT_FALSE(found[0].suggestion) << text;
  }
  // Nothing is reported unless a bare state with a domain is tested for equality against a string
  // outside it. A number, a further step on the path, an ordering or a name without a domain each
  // leave the check silent.
  for (std::string_view text :
       {"filter == \"open\"", "filter == 3", "filter.x == \"doing\"", "s == \"doing\"",
        "filter > \"doing\"", "zz == \"doing\"", "filter == filter"}) {
    EXPECT_TRUE(domain_of(kDeclarations, text).empty()) << text;
  }
  // The first state of a name is the one whose domain counts.
  EXPECT_EQ(domain_of("page P\nstate v=a|b\nstate v=c|d\n", "v == \"c\"").size(), 1u);
  // Each comparison outside the domain gets its own finding, even for the same state.
  EXPECT_EQ(domain_of(kDeclarations, "filter == \"x\" || filter == \"y\"").size(), 2u);
}

#if defined(__GLIBC__)
// A page may declare hundreds of thousands of types. A type's field is a
// view into the page, not a copy of its name and type, and a type's row
// holds its fields alone until a question about its flags: a field once
// cost two strings besides the record, and every row the room of that
// summary.
TEST(TypeRows, AManyTypedPageHoldsLittleForEachType) {
  constexpr size_t n = 4'096;
  std::string source = "page P\n";
  for (size_t i = 0; i < n; ++i) {
    source += "type Name" + std::to_string(i) + " {a_long_field_name_" + std::to_string(i) +
              ":a_long_type_name}\n";
  }
  // `uordblks` counts the bytes in use from the ordinary heap and `hblkhd` those in blocks mapped
  // on their own. Large allocations can move from one to the other, so only the sum is steady.
  const auto in_use = [] {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
  };
  // Fetched before the first reading, so that anything built on first use of the registry is not
  // charged to the parse.
  const Registry& registry = Registry::builtin();
  const size_t before = in_use();
  const ParseResult parsed = parse(source, registry);
  // Read while `parsed` is alive, so this is what the result keeps and not the peak during
  // parsing.
  const size_t parsed_bytes = in_use() - before;
  ASSERT_EQ(parsed.document.types.size(), n);
  // The source's own copy and each type's record stay; its one field needs
  // a small list, not two strings of its own.
  EXPECT_LT(parsed_bytes, source.size() + n * (sizeof(TypeDecl) + 64))
      << parsed_bytes << " bytes for " << n << " types";

  // A fresh baseline leaves the document's own memory out of the figure for the rows.
  const size_t rows_before = in_use();
  const TypeRows rows(parsed.document);
  // Taken before the lookups below, so nothing they might allocate is counted.
  const size_t row_bytes = in_use() - rows_before;
  ASSERT_NE(rows.find("Name7"), nullptr);
  EXPECT_EQ(*rows.find("Name7")->find("a_long_field_name_7"), Ty::Str);
  // Its index of names and, per row, the row and its one field.
  EXPECT_LT(row_bytes, n * 112) << row_bytes << " bytes for the rows of " << n << " types";
}
#endif

}  // namespace
}  // namespace vell
