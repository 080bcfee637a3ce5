#include "compiler/compile.h"

#include "codegen/lookup.h"
#include "fmt/print.h"
#include "parser/lib.h"
#include "syntax/small_stack_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vell {
namespace {

namespace fs = std::filesystem;

Compiled compile(std::string_view source, std::string backend = "html-bare",
                 Registry registry = Registry::builtin()) {
  return compile_source(source, CompileOptions{std::move(backend), std::move(registry)});
}

bool has_error(const DiagnosticList& diagnostics) {
  return std::any_of(diagnostics.begin(), diagnostics.end(),
                     [](const Diagnostic& d) { return d.severity == Severity::Error; });
}

TEST(TokenEstimate, BytesOverThreePointSixRoundedUp) {
  const std::pair<uint64_t, uint64_t> cases[] = {
      {0, 0}, {1, 1}, {3, 1}, {4, 2}, {18, 5}, {37, 11}, {3600, 1000}, {3601, 1001}, {7845, 2180},
  };
  for (const auto& [bytes, tokens] : cases) EXPECT_EQ(token_estimate(bytes), tokens) << bytes;
  EXPECT_EQ(token_estimate(UINT64_MAX), 5124095576030431232u);
}

TEST(CountLines, FinalLineFeedStartsNoLine) {
  const std::pair<const char*, uint64_t> cases[] = {
      {"", 0}, {"a", 1}, {"a\n", 1}, {"a\n\nb", 3}, {"\n", 1}, {"// c\n\n", 2},
  };
  for (const auto& [source, lines] : cases) EXPECT_EQ(count_lines(source), lines) << source;
}

TEST(CompileSource, WarningsDoNotStopTheEmit) {
  const std::string source = "page Demo\nstate unused=1\nstate name=\"x\"\nh1 Hello {name.upper}\n";
  const Compiled c = compile(source);
  ASSERT_FALSE(has_error(c.diagnostics));
  ASSERT_EQ(c.files.size(), 1u);
  EXPECT_EQ(c.files[0].path, "Demo.html");
  // The analysis findings first, then the backend's.
  const auto first_backend = std::find_if(c.diagnostics.begin(), c.diagnostics.end(),
                                          [](const Diagnostic& d) {
                                            return d.message.rfind("`html` backend: ", 0) == 0;
                                          });
  ASSERT_NE(first_backend, c.diagnostics.begin());
  ASSERT_NE(first_backend, c.diagnostics.end());
  for (auto it = first_backend; it != c.diagnostics.end(); ++it) {
    EXPECT_EQ(it->message.rfind("`html` backend: ", 0), 0u) << it->message;
  }
  EXPECT_EQ(c.source_bytes, source.size());
  EXPECT_EQ(c.source_lines, 4u);
  EXPECT_EQ(c.output_bytes, c.files[0].contents.size());
  EXPECT_EQ(c.source_tokens, token_estimate(source.size()));
  EXPECT_EQ(c.output_tokens, token_estimate(c.output_bytes));
  ASSERT_TRUE(c.document.page.has_value());
  EXPECT_EQ(c.document.page->name, "Demo");
}

TEST(CompileSource, AnErrorEmitsNothing) {
  for (const char* backend : {"html", "html-cdn", "html-bare", "html-fragment"}) {
    // An unknown tag is an Error; the state would give a backend warning.
    const Compiled c = compile("page Demo\nstate s=1\nfoo {s}\nh1 Hi\n", backend);
    EXPECT_TRUE(has_error(c.diagnostics)) << backend;
    EXPECT_TRUE(c.files.empty()) << backend;
    for (const Diagnostic& d : c.diagnostics) {
      EXPECT_EQ(d.message.find("`html` backend"), std::string::npos) << d.message;
    }
    EXPECT_EQ(c.output_bytes, 0u);
    EXPECT_EQ(c.output_tokens, 0u);
  }
}

TEST(CompileSource, CoreLevelRefusesAppConstructs) {
  const std::string source = "page Demo\nstate n=1\nh1 Count {n}\n";
  const Compiled core = compile(source, "html", Registry::core());
  EXPECT_TRUE(core.files.empty());
  EXPECT_TRUE(std::any_of(core.diagnostics.begin(), core.diagnostics.end(),
                          [](const Diagnostic& d) { return d.code() == "VELL0091"; }));
  EXPECT_EQ(compile(source, "html").files.size(), 1u);
}

TEST(CompileSource, UnknownBackendEmitsNothingAndAddsNothing) {
  const std::string source = "page Demo\nstate s=1\nh1 Hi {s}\n";
  const Compiled unknown = compile(source, "HTML");
  EXPECT_TRUE(unknown.files.empty());
  const Compiled analysed = compile(source, "html");
  EXPECT_LT(unknown.diagnostics.size(), analysed.diagnostics.size());
  EXPECT_EQ(unknown.source_lines, 3u);
}

TEST(CompileSource, EmptySource) {
  const Compiled c = compile("", "html-fragment");
  EXPECT_EQ(c.source_bytes, 0u);
  EXPECT_EQ(c.source_lines, 0u);
  EXPECT_EQ(c.source_tokens, 0u);
}

// --- Fixtures: tests/fixtures/<case>/page.vell with one expected file per
// backend ("expected.<backend>", compared byte for byte) and, optionally,
// "diagnostics.txt": one "line:column code severity message" line each, for
// the backends, and "line_map.<backend>" for a backend that maps its lines to
// the source. "expected.format" and "expected.canonical" hold the two
// printed forms, which must also print unchanged once more.

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string describe(const DiagnosticList& diagnostics) {
  std::string out;
  for (const Diagnostic& d : diagnostics) {
    out += std::to_string(d.span.line) + ":" + std::to_string(d.span.column) + " " + std::string(d.code()) + " " +
           std::string(severity_name(d.severity)) + " " + d.message.str() + "\n";
  }
  return out;
}

TEST(Fixtures, CompileToTheExpectedFiles) {
  const fs::path root = fs::path(VELL_SOURCE_DIR) / "tests" / "fixtures";
  std::vector<fs::path> cases;
  for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
    if (entry.is_directory() && fs::exists(entry.path() / "page.vell")) cases.push_back(entry.path());
  }
  std::sort(cases.begin(), cases.end());
  ASSERT_FALSE(cases.empty());
  for (const fs::path& dir : cases) {
    const std::string source = read_file(dir / "page.vell");
    const bool check_diagnostics = fs::exists(dir / "diagnostics.txt");
    const std::string expected_diagnostics =
        check_diagnostics ? read_file(dir / "diagnostics.txt") : std::string();
    size_t expectations = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("expected.", 0) != 0) continue;
      ++expectations;
      const std::string backend = name.substr(9);
      if (backend == "format" || backend == "canonical") {
        const bool canonical = backend == "canonical";
        const std::string printed = print_source(source, canonical).text;
        EXPECT_EQ(printed, read_file(entry.path())) << dir.filename().string() << " (" << backend << ")";
        EXPECT_EQ(print_source(printed, canonical).text, printed) << dir.filename().string() << " again";
        continue;
      }
      const Compiled c = compile(source, backend);
      const std::string where = dir.filename().string() + " (" + backend + ")";
      if (check_diagnostics) {
        EXPECT_EQ(describe(c.diagnostics), expected_diagnostics) << where;
      }
      ASSERT_EQ(c.files.size(), 1u) << where << "\n" << describe(c.diagnostics);
      EXPECT_EQ(c.files[0].contents, read_file(entry.path())) << where;
      // "line_map.<backend>": one "generated source" pair a line, both from 0.
      const fs::path map_file = dir / ("line_map." + backend);
      if (fs::exists(map_file)) {
        std::string map;
        for (const auto& [generated, source] : c.files[0].line_map.value_or(
                 std::vector<std::pair<uint32_t, uint32_t>>{}))
          map += std::to_string(generated) + " " + std::to_string(source) + "\n";
        EXPECT_EQ(map, read_file(map_file)) << where << " line map";
      }
    }
    EXPECT_GT(expectations, 0u) << dir;
  }
}

// A page several pieces long is written a run of trees at a time and each
// run let go; what comes out is what the whole-document compile gives, also
// when an Error turns up in a late piece, when a declaration follows the
// trees, and for pages with no trees at all.
TEST(CompileOutput, SameAsCompileSource) {
  const std::string declarations =
      "page Long title=\"A long page\"\n"
      "state n=0\n"
      "state who=\"Ada\"\n"
      "data rows:Row[] GET /api/rows\n"
      "type Row {id, title}\n"
      "def pair label\n"
      "  p {label} and {who}\n";
  const std::string head = declarations + "list rows\n  p {title}\n";
  std::string body;
  for (int i = 0; i < 2500; ++i) {
    const std::string id = std::to_string(i);
    body += "section #s" + id + " \"Part {who}\"\n  link Next #s" + std::to_string((i + 1) % 2500) + "\n";
    body += "  pair " + id + "\n  card \"Card\" | Hello {who}, \u2014 welcome\n    row\n";
    body += "      btn Save primary > n = n + 1\n      input who | Name\n    p Text & more {n}\n";
  }
  const std::string page = head + body;
  ASSERT_TRUE(declarations_lead(page));
  ASSERT_GT(page.size(), size_t{256} * 1024);
  const std::string tab_error = "card\n\tp Hi\n";
  // Errors only the page's end can tell, far more of them than of the other
  // stages' findings, which stand before and after them.
  std::string missing_ids = "p {nobody}\n";
  for (int i = 0; i < 300; ++i) missing_ids += "link Go #gone" + std::to_string(i) + "\n";
  missing_ids += "p {1 - \"a\"}\nbox\n";
  const std::pair<std::string, std::string> sources[] = {
      {"long", page},
      {"error in the last piece", page + tab_error},
      {"links to missing ids", page + missing_ids},
      {"error in the first piece", head + tab_error + body},
      {"declaration after the trees", page + "state late=1\np {late}\n"},
      {"declarations only", declarations},
      {"comments only", declarations + "// nothing to show\n"},
      {"empty", ""},
  };
  const std::string backends[] = {"html", "html-cdn", "html-bare", "html-fragment", "react", "nope"};
  for (const auto& [what, source] : sources) {
    for (const std::string& backend : backends) {
      for (const Registry* registry : {&Registry::shared_builtin(), &Registry::shared_core()}) {
        if (registry->level == Level::Core && backend != "html") continue;
        const std::string where = what + " (" + backend + ", " +
                                  (registry->level == Level::Core ? "core" : "app") + ")";
        const BackendOutput got = compile_output(source, backend, *registry);
        const Compiled want = compile_source(source, CompileOptions{backend, *registry});
        EXPECT_EQ(describe(got.diagnostics), describe(want.diagnostics)) << where;
        std::vector<DiagnosticList> lists;
        const BackendOutput listed = compile_output(source, backend, *registry, ContentsForm::Plain, &lists);
        EXPECT_TRUE(listed.diagnostics.empty()) << where;
        DiagnosticList joined;
        for (const DiagnosticList& list : lists) joined.insert(joined.end(), list.begin(), list.end());
        EXPECT_EQ(describe(joined), describe(want.diagnostics)) << where;
        EXPECT_EQ(listed.files.size(), want.files.size()) << where;
        ASSERT_EQ(got.diagnostics.size(), want.diagnostics.size()) << where;
        for (size_t i = 0; i < got.diagnostics.size(); ++i) {
          EXPECT_EQ(got.diagnostics[i].span, want.diagnostics[i].span) << where << " " << i;
          EXPECT_EQ(got.diagnostics[i].help, want.diagnostics[i].help) << where << " " << i;
          EXPECT_EQ(got.diagnostics[i].suggestion, want.diagnostics[i].suggestion) << where << " " << i;
        }
        ASSERT_EQ(got.files.size(), want.files.size()) << where;
        for (size_t i = 0; i < got.files.size(); ++i) {
          EXPECT_EQ(got.files[i].path, want.files[i].path) << where;
          EXPECT_TRUE(got.files[i].contents == want.files[i].contents) << where;
        }
      }
    }
  }
  // The cases above reach both outcomes.
  EXPECT_EQ(compile_output(page, "html", Registry::shared_builtin()).files.size(), 1u);
  EXPECT_TRUE(compile_output(page + tab_error, "html", Registry::shared_builtin()).files.empty());
}

// Pages whose output would be hundreds of times their size give one Error
// at the first line in place of the file, however they are compiled.
TEST(CompileOutput, AnOutputPastItsBudgetIsAnError) {
  std::string options = "page P\nstate f=";
  for (int i = 0; i < 4000; ++i) options += (i ? "|v" : "v") + std::to_string(i);
  options += "\n";
  for (int i = 0; i < 4000; ++i) options += "select f | F\n";
  std::string holes = "page P\nstate s=\"" + std::string(16000, 'x') + "\"\np ";
  for (int i = 0; i < 16000; ++i) holes += "{s}";
  for (const std::string& source : {options, holes}) {
    const uint64_t limit = 64 * source.size() + (uint64_t{16} << 20);
    const std::string message =
        "`html` backend: the output would exceed " + std::to_string(limit) + " bytes";
    const Compiled whole = compile(source, "html");
    const BackendOutput runs = compile_output(source, "html-fragment", Registry::shared_builtin());
    for (const DiagnosticList* found : {&whole.diagnostics, &runs.diagnostics}) {
      ASSERT_FALSE(found->empty());
      const Diagnostic& last = found->back();
      EXPECT_EQ(last.code(), "VELL0030");
      EXPECT_EQ(last.severity, Severity::Error);
      EXPECT_EQ(last.message, message);
      EXPECT_EQ(last.span, (Span{0, 6, 1, 1}));
      // The backend's warnings went with the output.
      for (size_t i = 0; i + 1 < found->size(); ++i) EXPECT_NE((*found)[i].code(), "VELL0030");
    }
    EXPECT_TRUE(whole.files.empty());
    EXPECT_EQ(whole.output_bytes, 0u);
    EXPECT_TRUE(runs.files.empty());
  }
  // Within the budget the same kind of page compiles.
  EXPECT_EQ(compile("page P\nstate s=\"abc\"\np {s}{s}\n", "html").files.size(), 1u);
}

// The shapes that nest deepest, each checked and compiled both ways on a
// stack that a recursion per level of them would overflow.
TEST(CompileOutput, DeepShapesNeedOnlyASmallStack) {
  std::vector<std::string> sources;
  std::string deeper = "page P\n";
  for (size_t i = 0; deeper.size() < (size_t{1} << 20); ++i) deeper += std::string(i, ' ') + "col\n";
  sources.push_back(deeper);
  // A body 100 deep around its slot, called 32 deep through the children:
  // 3200 levels once expanded.
  std::string frames = "page P\ndef frame\n";
  for (size_t i = 1; i <= 100; ++i) frames += std::string(2 * i, ' ') + "col\n";
  frames += std::string(202, ' ') + "slot\n";
  for (size_t i = 0; i < 33; ++i) frames += std::string(2 * i, ' ') + "frame\n";
  sources.push_back(frames);
  // Expressions as deep as they may nest, with every operator on the way,
  // and as long as a flat chain may be.
  std::string nested = "a";
  for (size_t i = 0; i < 10; ++i) nested = "!(a || (a && (a == (a < (a + (a * -(" + nested + "))))))))";
  std::string flat = "a";
  for (size_t i = 0; i < 255; ++i) flat += i % 2 ? " + a" : " * a";
  sources.push_back("page P\nstate a=0\np {" + nested + "}\nbtn Go > a = " + flat + "\np {" + flat +
                    "}\nmetric {" + std::string(250, '(') + "}\n");
  // The parser's deepest stack: every group climbs all the precedence levels
  // before the next group opens, as many groups as the depth bound lets in.
  std::string ladder;
  for (size_t i = 0; i < 42; ++i) ladder += "(a||a&&a==a+a*";
  ladder += 'a';
  ladder.append(42, ')');
  sources.push_back("page P\nstate a=0\np {" + ladder + "}\n");
  for (const std::string& source : sources) {
    testing::on_small_stack(256 * 1024, [&] {
      const Compiled compiled = compile_source(source, CompileOptions{"html", Registry::builtin()});
      const BackendOutput output = compile_output(source, "html", Registry::shared_builtin());
      EXPECT_EQ(output.files.size(), compiled.files.size());
      EXPECT_EQ(output.diagnostics.size(), compiled.diagnostics.size());
    });
  }
}

}  // namespace
}  // namespace vell

namespace vell {
namespace {

// Run by hand with --gtest_also_run_disabled_tests: prints MB/s of
// compile(html) for pages of 10,000 and 100,000 lines, which should match.
TEST(CompileSpeed, DISABLED_HtmlIsLinear) {
  for (size_t lines : {10000u, 100000u}) {
    std::string source = "page Speed\nstate who=\"Ada\"\n";
    for (size_t i = 0; 2 + 7 * i < lines; ++i) {
      source += "section #s" + std::to_string(i) + " \"Part {who}\"\n  card \"Card\" | Hello {who}, welcome\n"
                "    row\n      btn Save primary\n      link \"Docs\" /docs\n"
                "      input who | Name\n    p Some text & more\n";
    }
    const Compiled analysed = compile(source, "none");
    const auto t0 = std::chrono::steady_clock::now();
    OutputBudget unlimited;
    const BackendOutput emitted = lookup_backend("html")->emit(analysed.document, unlimited);
    std::printf("emit alone: %.3f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    const auto start = std::chrono::steady_clock::now();
    const Compiled c = compile(source, "html");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(c.files.size(), 1u) << c.diagnostics.at(0).message;
    std::printf("%zu lines, %zu bytes in, %zu bytes out: %.3f s, %.1f MB/s\n", lines,
                source.size(), c.files[0].contents.size(), seconds,
                static_cast<double>(source.size()) / seconds / 1e6);
  }
}

}  // namespace
}  // namespace vell
