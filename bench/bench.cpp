// Throughput of every entry point on the generated pages, beside the two
// Markdown renderers the compiler is held to, run in the same process on
// Markdown of the same byte size.
//
//   vell_bench PAGES_DIR [benchmark flags]   times page-<lines>.vell files
//                                            (and page-<lines>.md for the
//                                            renderers)
//   vell_bench --entries                     the entry names, one a line
//   vell_bench --count ENTRY FILE            one call of ENTRY on FILE, with
//                                            only that call instrumented,
//                                            for valgrind --tool=callgrind
//                                            --instr-atstart=no
//   vell_bench --diagnostics FILE            prints a page's diagnostics, to
//                                            see what the generator produces
//   vell_bench --peak FILE                   bytes one analyse of FILE adds
//                                            to the peak resident size
//   vell_bench --peak-check FILE             the same for diagnose, which
//                                            keeps only the findings
#include <benchmark/benchmark.h>
#include <cmark.h>
#include <md4c-html.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "codegen/lookup.h"
#include "compiler/analysis.h"
#include "compiler/compile.h"
#include "compiler/fix.h"
#include "fmt/print.h"
#include "parser/lib.h"
#include "python/operations.h"
#include "syntax/lib.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One call of an entry point; what it returns is a size of its result, kept
// so the call cannot be optimised away.
using Call = std::function<size_t(std::string_view)>;

struct Entry {
  std::string name;
  Call call;
  bool markdown = false;  // a renderer, fed the Markdown page
};

// The fix and repair rounds the module uses when none are given.
constexpr uint64_t default_rounds = 3;

size_t md4c_render(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  md_html(
      text.data(), static_cast<MD_SIZE>(text.size()),
      [](const MD_CHAR* piece, MD_SIZE size, void* into) { static_cast<std::string*>(into)->append(piece, size); },
      &out, MD_DIALECT_COMMONMARK, 0);
  return out.size();
}

size_t cmark_render(std::string_view text) {
  char* html = cmark_markdown_to_html(text.data(), text.size(), CMARK_OPT_DEFAULT);
  const size_t size = std::char_traits<char>::length(html);
  std::free(html);
  return size;
}

// Every entry point of the module, as the module runs it with the
// interpreter lock released, minus the result's JSON for check and compile
// (the module's table shows what that adds). A backend that is not built
// yet has no row.
std::vector<Entry> entries() {
  const vell::Registry& registry = vell::Registry::shared_builtin();
  std::vector<Entry> out;
  out.push_back({"lex", [](std::string_view s) { return vell::lex(s).lines.size(); }});
  out.push_back({"parse", [&registry](std::string_view s) { return vell::parse(s, registry).diagnostics.size(); }});
  out.push_back({"analyse", [&registry](std::string_view s) { return vell::analyse(s, registry).diagnostics.size(); }});
  out.push_back({"check", [&registry](std::string_view s) { return vell::diagnose(s, registry).size(); }});
  out.push_back({"format", [](std::string_view s) { return vell::print_source(s, false).text.size(); }});
  out.push_back({"canonical", [](std::string_view s) { return vell::print_source(s, true).text.size(); }});
  out.push_back({"fix", [](std::string_view s) { return vell::fix_source(s, default_rounds).text.size(); }});
  out.push_back({"repair", [](std::string_view s) { return vell::repair_source(s, default_rounds).text.size(); }});
  out.push_back({"capabilities", [](std::string_view s) { return vell::python::capabilities_json(s, "html").size(); }});
  for (const vell::BackendEntry& backend : vell::backend_table()) {
    if (backend.make == nullptr) continue;
    const std::string_view name = backend.name;
    out.push_back({"compile_" + std::string(name), [&registry, name](std::string_view s) {
                     vell::BackendOutput output = vell::compile_output(s, name, registry);
                     size_t size = 0;
                     for (const vell::OutputFile& file : output.files) size += file.contents.size();
                     return size;
                   }});
  }
  out.push_back({"cmark", cmark_render, true});
  out.push_back({"md4c", md4c_render, true});
  return out;
}

void run_entry(benchmark::State& state, const Call& call, const std::string& source) {
  size_t size = 0;
  for (auto _ : state) {
    size = call(source);
    benchmark::DoNotOptimize(size);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
  state.counters["result"] = benchmark::Counter(static_cast<double>(size), benchmark::Counter::kAvgThreads);
}

// One call measured under callgrind. The first call builds the vocabulary
// and every other one-time value outside the count; the second is counted.
int count(const std::string& name, const std::string& path) {
  const std::string source = read_file(path);
  for (const Entry& entry : entries()) {
    if (entry.name != name) continue;
    benchmark::DoNotOptimize(entry.call(source));
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
    const size_t size = entry.call(source);
    CALLGRIND_STOP_INSTRUMENTATION;
    std::printf("%zu\n", size);
    return 0;
  }
  std::fprintf(stderr, "vell_bench: no entry %s\n", name.c_str());
  return 2;
}

int print_diagnostics(const std::string& path) {
  std::string source = read_file(path);
  vell::Analysis analysis = vell::analyse(source, vell::Registry::builtin());
  for (const vell::Diagnostic& d : analysis.diagnostics) {
    static const char* const names[] = {"error", "warning", "note"};
    std::printf("%u:%u %s %s %s\n", d.span.line, d.span.column, names[static_cast<int>(d.severity)],
                d.code.c_str(), d.message.c_str());
  }
  return 0;
}

long high_water_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// How far one analysis raises the peak resident size, in bytes; the source
// is read and the vocabulary built before the first reading.
int print_peak(const std::string& path, bool whole) {
  std::string source = read_file(path);
  const vell::Registry registry = vell::Registry::builtin();
  benchmark::DoNotOptimize(vell::analyse("page A\n", registry));
  const long before = high_water_kib();
  if (whole) {
    vell::Analysis analysis = vell::analyse(source, registry);
    benchmark::DoNotOptimize(analysis);
  } else {
    std::vector<vell::Diagnostic> diagnostics = vell::diagnose(source, registry);
    benchmark::DoNotOptimize(diagnostics);
  }
  std::printf("%ld\n", (high_water_kib() - before) * 1024);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--entries") {
    for (const Entry& entry : entries()) std::printf("%s\n", entry.name.c_str());
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "--count") return count(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "--diagnostics") return print_diagnostics(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--peak") return print_peak(argv[2], true);
  if (argc == 3 && std::string(argv[1]) == "--peak-check") return print_peak(argv[2], false);
  if (argc < 2) {
    std::fprintf(stderr, "usage: vell_bench PAGES_DIR [benchmark flags] | --entries | --count ENTRY FILE | "
                 "--diagnostics FILE | --peak FILE | --peak-check FILE\n");
    return 2;
  }
  std::string dir = argv[1];
  // The sources and entries live for the whole run; the benchmarks borrow them.
  struct Page {
    int lines;
    std::string vell;
    std::string markdown;
  };
  static std::vector<Page> pages;
  static const std::vector<Entry> all = entries();
  for (int lines : {100, 1000, 10000, 100000}) {
    const std::string stem = dir + "/page-" + std::to_string(lines);
    std::string text = read_file(stem + ".vell");
    if (text.empty()) continue;
    pages.push_back({lines, std::move(text), read_file(stem + ".md")});
  }
  for (const Page& page : pages) {
    for (const Entry& entry : all) {
      benchmark::RegisterBenchmark((entry.name + "/" + std::to_string(page.lines)).c_str(), run_entry,
                                   std::cref(entry.call), std::cref(entry.markdown ? page.markdown : page.vell))
          ->Unit(benchmark::kMillisecond);
    }
  }
  // The same work on several threads at once: calls share only the
  // process-wide read-only values, so throughput should grow with threads
  // up to the core count (the allocator is the one shared thing left).
  for (const Page& page : pages) {
    if (page.lines != 1000) continue;
    for (const Entry& entry : all) {
      if (entry.name != "compile_html") continue;
      benchmark::RegisterBenchmark("threads/compile_html/1000", run_entry, std::cref(entry.call),
                                   std::cref(page.vell))
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Threads(1)
          ->Threads(2)
          ->Threads(4)
          ->Threads(8);
    }
  }
  argv[1] = argv[0];
  int rest = argc - 1;
  benchmark::Initialize(&rest, argv + 1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
