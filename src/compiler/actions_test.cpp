/*
 * Exercises the action, HTTP method and request path checks, mostly through small tables of inputs
 * with the exact wording expected back. Action tests go through `run_actions`, which parses a
 * block of declarations, runs the check against the resulting document and copies the findings
 * into plain strings. The method and path tests call their checks directly on a local list. The
 * last two tests build a whole page and ask the full analysis for one code, so they also cover
 * element order, row scope and lookup by index.
 */
#include "ast/text_testing.h"
#include "compiler/actions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "compiler/analysis_testing.h"
#include "parser/lib.h"

namespace vell {
namespace {

using testing::line_span;
using testing::with_code;

// An arbitrary position handed to each direct check. Findings must carry it back unchanged, since
// the checks report at the caller's span and not at an offset inside the action.
const Span kAt{10, 20, 3, 1};

// Owns its strings, so a finding can still be read after the diagnostics list and the parsed
// document inside `run_actions` are gone.
struct Found {
  std::string code;
  std::string message;
  std::optional<std::string> help;
};

// Findings of the parse itself are not looked at, so a mistake in `declarations` shows up only as
// a wrong result from the check. `in_row` stands for a control placed inside a repeater's row.
std::vector<Found> run_actions(std::string_view declarations, std::vector<std::string> actions,
                               bool in_row = false) {
  const ParseResult parsed = parse(declarations, Registry::builtin());
  DiagnosticList diagnostics;
  std::vector<Text> texts;
  for (const std::string& action : actions) texts.push_back(kept_text(action));
  check_action(texts, kAt, parsed.document, in_row, diagnostics);
  std::vector<Found> out;
  // These expectations hold for every action finding, so the tests that call this need not repeat
  // them. A "did you mean" hint therefore has to arrive as help text, not as a suggestion.
  for (const Diagnostic& d : diagnostics) {
    EXPECT_EQ(d.span, kAt);
    EXPECT_EQ(d.severity, Severity::Error);
    EXPECT_FALSE(d.suggestion);
    out.push_back({std::string(d.code()), d.message.str(), d.help ? std::optional(d.help->str()) : std::nullopt});
  }
  return out;
}

constexpr std::string_view kStates =
    "page P\n"
    "state count=0\n"
    "state open=false\n"
    "state draft=\"\"\n"
    "state view=list|board\n"
    "type Task {title, done:bool}\n"
    "data tasks:Task[] GET /api/tasks\n"
    "  add POST /api/tasks {title}\n"
    "  remove DELETE /api/tasks/{id}\n"
    "  save PATCH /api/tasks/{id} {done}\n";

TEST(CheckAction, AssignmentsThatSuitTheirStatePass) {
  // Several of these pass because nothing can be decided about them: `title` and `f(1)` are
  // expressions, `undeclared` is no state, `count = ` has no value yet, and `a == b` is a
  // comparison.
  for (const char* action :
       {"count++", "count--", "count = count + 1", "open = !open", "open = true",
        "draft = \"\"", "draft = title", "view = board", "view = \"board\"", "x = f(y)",
        "count = {a: 1}", "count = f(1)", "undeclared = 5", "count = ", "a == b"}) {
    EXPECT_TRUE(run_actions(kStates, {action}).empty()) << action;
  }
}

TEST(CheckAction, ValuesOfTheWrongKind) {
  struct Case {
    const char* action;
    const char* message;
    std::optional<std::string> help;
  };
  // A leading `!` makes the value a boolean whatever follows, so `count = !x` is judged without
  // knowing `x`. A bare word is judged only against a domain: `view = grid` is reported, while
  // `draft = title` passes above.
  const Case cases[] = {
      {"count = \"ten\"", "`count` holds a number", std::nullopt},
      {"count = !x", "`count` holds a number", std::nullopt},
      {"open = 1", "`open` holds a boolean", std::nullopt},
      {"draft = 5", "`draft` holds a string", std::nullopt},
      {"draft = true", "`draft` holds a string", std::nullopt},
      {"view = grid", "`view` holds a member of its domain", "one of: list, board"},
      {"view = \"grid\"", "`view` holds a member of its domain", "one of: list, board"},
  };
  for (const Case& c : cases) {
    const auto found = run_actions(kStates, {c.action});
    // The ASSERT form leaves the test here on a mismatch, so `found[0]` is never read from an
    // empty vector.
    ASSERT_EQ(found.size(), 1u) << c.action;
    EXPECT_EQ(found[0].code, "VELL0065");
    EXPECT_EQ(found[0].message, c.message);
    EXPECT_EQ(found[0].help, c.help) << c.action;
  }
}

TEST(CheckAction, NumbersAreReadInFull) {
  for (const char* value : {"1", "-1.5", "+.5", "5.", "1e3", "2E-7", "inf", "-Infinity", "nAn"}) {
    EXPECT_TRUE(run_actions(kStates, {std::string("count = ") + value}).empty()) << value;
  }
  // Quoted so that each value is a literal and gets judged. They cover a point with no digits,
  // exponents with no digits, trailing text, and `infinit`, which goes past `inf` without
  // completing `infinity`.
  for (const char* value : {".", "1e", "1.2.3", "0x10", "1e+", "infinit"}) {
    const auto found = run_actions(kStates, {std::string("count = \"") + value + "\""});
    EXPECT_EQ(found.size(), 1u) << value;
  }
  // Not a literal of any kind, no `!` and no domain: an expression, never judged.
  EXPECT_TRUE(run_actions(kStates, {"count = 1.2.3"}).empty());
}

TEST(CheckAction, TargetsThatCannotBeAssigned) {
  struct Case {
    const char* action;
    const char* message;
    const char* help;
  };
  // The shape of the target matters as well as its name: `user.name` is reported although `user`
  // is undeclared, whereas a plain undeclared name such as `x` passes.
  const Case cases[] = {
      {"tasks = []", "`tasks` is a resource, not a state",
       "change a resource through one of its mutations"},
      {"tasks++", "`tasks` is a resource, not a state",
       "change a resource through one of its mutations"},
      {"user.name = x", "`user.name` is not assignable",
       "only a declared state name can be assigned; anything else belongs in a `js` block"},
      {"f() = 1", "`f()` is not assignable",
       "only a declared state name can be assigned; anything else belongs in a `js` block"},
  };
  for (const Case& c : cases) {
    const auto found = run_actions(kStates, {c.action});
    ASSERT_EQ(found.size(), 1u) << c.action;
    EXPECT_EQ(found[0].code, "VELL0064");
    EXPECT_EQ(found[0].message, c.message);
    EXPECT_EQ(found[0].help, c.help);
  }
  // `>=` holds an `=` and no `==`: an assignment to `x`, which is no state.
  EXPECT_TRUE(run_actions(kStates, {"x >= 3"}).empty());
}

TEST(CheckAction, MutationCalls) {
  // `tasks.list` passes with no mutation of that name declared, and so does an empty name after
  // the dot. With a space before the dot, `tasks .zap` is not taken for a mutation call.
  EXPECT_TRUE(run_actions(kStates, {"tasks.list"}).empty());
  EXPECT_TRUE(run_actions(kStates, {"tasks."}).empty());
  EXPECT_TRUE(run_actions(kStates, {"tasks.add {title: draft}"}).empty());
  EXPECT_TRUE(run_actions(kStates, {"tasks .zap"}).empty());
  EXPECT_TRUE(run_actions(kStates, {"other.zap"}).empty());
  EXPECT_TRUE(run_actions(kStates, {"refresh()"}).empty());

  auto found = run_actions(kStates, {"tasks.ad {title: draft}"});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].code, "VELL0061");
  EXPECT_EQ(found[0].message, "`tasks` has no mutation `ad`");
  EXPECT_EQ(found[0].help, "did you mean `add`?");

  // No declared mutation is close to `zap`, so the help explains how to declare one instead of
  // proposing a name.
  found = run_actions(kStates, {"tasks.zap"});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message, "`tasks` has no mutation `zap`");
  EXPECT_EQ(found[0].help, "declare it as an indented line under the `data` directive");
}

TEST(CheckAction, MutationOnARowNeedsARowInScope) {
  auto found = run_actions(kStates, {"tasks.save {done: true}"});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].code, "VELL0101");
  EXPECT_EQ(found[0].message,
            "`tasks.save` needs a row: its path `/api/tasks/{id}` interpolates a field of the "
            "item");
  EXPECT_EQ(found[0].help,
            "move the control inside the `list` or `table` that renders the item, where the row "
            "is in scope");
  // The same statement passes once a row is in scope, as the row supplies `{id}`. `tasks.add`
  // needs none because its path has no hole.
  EXPECT_TRUE(run_actions(kStates, {"tasks.save {done: true}"}, true).empty());
}

TEST(CheckAction, StatementsAreSplitAndEachGivesAtMostOne) {
  // The first string splits at `;` into four pieces, of which the blank one gives nothing, leaving
  // three findings. The second string adds the fourth, and the order follows the source.
  const auto found = run_actions(kStates, {"count = \"a\"; ; draft = 1;tasks.zap", "open = 2"});
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].message, "`count` holds a number");
  EXPECT_EQ(found[1].message, "`draft` holds a string");
  EXPECT_EQ(found[2].message, "`tasks` has no mutation `zap`");
  EXPECT_EQ(found[3].message, "`open` holds a boolean");
}

TEST(CheckHttpMethod, OnlyTheSixUpperCaseMethods) {
  DiagnosticList diagnostics;
  // An empty method is accepted too. The list is shared with the `get` case below, which relies on
  // it still being empty.
  for (const char* method : {"", "GET", "POST", "PUT", "PATCH", "DELETE", "HEAD"}) {
    check_http_method(method, kAt, diagnostics);
  }
  EXPECT_TRUE(diagnostics.empty());
  check_http_method("get", kAt, diagnostics);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].code(), "VELL0083");
  EXPECT_EQ(diagnostics[0].message, "`get` is not an HTTP method");
  EXPECT_EQ(diagnostics[0].help, "one of: GET, POST, PUT, PATCH, DELETE, HEAD");
  EXPECT_EQ(diagnostics[0].span, kAt);
}

TEST(CheckRequestPath, FirstMatchingRuleWins) {
  struct Case {
    const char* path;
    std::optional<std::string> message;
    std::optional<std::string> help;
  };
  const Case cases[] = {
      {"", "this request has no path", "add a path starting with `/`, for example `GET /api/rows`"},
      {"//cdn/x", "`//cdn/x` is protocol-relative, so it points at another origin",
       "write `/path` for a same-origin request, or `https://host/path` to be explicit about "
       "the origin"},
      {"//", "`//` is protocol-relative, so it points at another origin",
       "write `/path` for a same-origin request, or `https://host/path` to be explicit about "
       "the origin"},
      {"api/rows", "`api/rows` is not a request path",
       "start it with `/` for a same-origin path, or `http` for an absolute URL"},
      {"HTTP://x", "`HTTP://x` is not a request path",
       "start it with `/` for a same-origin path, or `http` for an absolute URL"},
      {"/", std::nullopt, std::nullopt},
      {"/api/rows", std::nullopt, std::nullopt},
      {"httpx", std::nullopt, std::nullopt},
      {"https://api.example.com/x", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh list for each case, so the count of one belongs to this path.
    DiagnosticList diagnostics;
    check_request_path(c.path, kAt, diagnostics);
    if (!c.message) {
      EXPECT_TRUE(diagnostics.empty()) << c.path;
      continue;
    }
    ASSERT_EQ(diagnostics.size(), 1u) << c.path;
    EXPECT_EQ(diagnostics[0].code(), "VELL0084");
    EXPECT_EQ(diagnostics[0].message, *c.message);
    EXPECT_EQ(diagnostics[0].help, c.help);
    EXPECT_EQ(diagnostics[0].span, kAt);
  }
}

// Through the whole analysis: effects report at their line, elements at theirs,
// and a row in scope silences the row-bound mutation.
TEST(CheckAction, ThroughTheAnalysis) {
  const std::string source = std::string(kStates) +
                             "on mount >tasks.save {done: true}\n"
                             "btn Save >tasks.save {done: true}\n"
                             "list tasks\n"
                             "  text {title}\n"
                             "  btn Done >tasks.save {done: true}\n";
  const auto found = with_code(source, Code::VELL0101);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].span, line_span(source, 12));  // elements are walked before effects
  EXPECT_EQ(found[1].span, line_span(source, 11));
}

// The first mutation of a name decides, on the element walk (which looks it
// up in the document's index) as on the effects.
TEST(CheckAction, TheFirstMutationOfANameWins) {
  std::string source = "page P\ntype Task {id, title}\ndata tasks:Task[] GET /api/tasks\n";
  for (int i = 0; i < 1000; ++i) source += "  m" + std::to_string(i) + " POST /api/tasks\n";
  // The two `save` lines differ only in `{id}`. If the later one decided, neither call would need
  // a row and no VELL0101 would be found.
  source += "  save PUT /api/tasks/{id}\n  save PUT /api/tasks\n";
  source += "on mount >tasks.save {title: \"x\"}\nbtn Save >tasks.save {title: \"x\"}\nbtn Last >tasks.m999\n";
  const auto found = with_code(source, Code::VELL0101);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_TRUE(with_code(source, Code::VELL0061).empty());
  // A misspelt one gets the earliest of the nearest: `m99`, before `m990`.
  const auto misspelt = with_code(source + "btn Typo >tasks.m99x\n", Code::VELL0061);
  ASSERT_EQ(misspelt.size(), 1u);
  EXPECT_EQ(misspelt[0].help, "did you mean `m99`?");
}

}  // namespace
}  // namespace vell
