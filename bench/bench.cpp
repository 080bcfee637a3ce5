// Throughput of analyse and compile_source on the generated pages.
//
//   vell_bench PAGES_DIR [benchmark flags]   times page-<lines>.vell files
//   vell_bench --diagnostics FILE            prints a page's diagnostics, to
//                                            see what the generator produces
//   vell_bench --peak FILE                   bytes one analyse of FILE adds
//                                            to the peak resident size
//   vell_bench --peak-check FILE             the same for diagnose, which
//                                            keeps only the findings
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>

#include "compiler/analysis.h"
#include "parser/lib.h"
#include "syntax/lib.h"
#ifdef VELL_BENCH_COMPILE
#include "compiler/compile.h"
#endif

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t errors(const std::vector<vell::Diagnostic>& diagnostics) {
  size_t n = 0;
  for (const vell::Diagnostic& d : diagnostics) n += d.severity == vell::Severity::Error;
  return n;
}

// The registry copy is made outside the timed loop for analyse, as a caller
// that holds one would; compile_source takes its registry over, so its copy
// is part of every call, as it is for `_vell.compile`.
void bench_analyse(benchmark::State& state, const std::string& source) {
  const vell::Registry registry = vell::Registry::builtin();
  size_t found = 0;
  for (auto _ : state) {
    vell::Analysis analysis = vell::analyse(source, registry);
    found = errors(analysis.diagnostics);
    benchmark::DoNotOptimize(analysis);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
  state.counters["errors"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgThreads);
}

// The findings alone, as `_vell.check` wants them: no document is kept.
void bench_check(benchmark::State& state, const std::string& source) {
  const vell::Registry registry = vell::Registry::builtin();
  size_t found = 0;
  for (auto _ : state) {
    std::vector<vell::Diagnostic> diagnostics = vell::diagnose(source, registry);
    found = errors(diagnostics);
    benchmark::DoNotOptimize(diagnostics);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
  state.counters["errors"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgThreads);
}

// The first stages alone, to see where a size's time goes.
void bench_lex(benchmark::State& state, const std::string& source) {
  for (auto _ : state) benchmark::DoNotOptimize(vell::lex(source));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

void bench_parse(benchmark::State& state, const std::string& source) {
  const vell::Registry registry = vell::Registry::builtin();
  for (auto _ : state) benchmark::DoNotOptimize(vell::parse(source, registry));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

#ifdef VELL_BENCH_COMPILE
// What `_vell.compile` runs under the released lock, against the borrowed
// process-wide registry.
void bench_compile(benchmark::State& state, const std::string& source) {
  const vell::Registry& registry = vell::Registry::shared_builtin();
  size_t files = 0;
  for (auto _ : state) {
    vell::BackendOutput output = vell::compile_output(source, "html", registry);
    files = output.files.size();
    benchmark::DoNotOptimize(output);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
  state.counters["files"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kAvgThreads);
}
#endif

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
  if (argc == 3 && std::string(argv[1]) == "--diagnostics") return print_diagnostics(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--peak") return print_peak(argv[2], true);
  if (argc == 3 && std::string(argv[1]) == "--peak-check") return print_peak(argv[2], false);
  if (argc < 2) {
    std::fprintf(stderr, "usage: vell_bench PAGES_DIR [benchmark flags] | --diagnostics FILE | --peak FILE | "
                 "--peak-check FILE\n");
    return 2;
  }
  std::string dir = argv[1];
  // The sources live for the whole run; the benchmarks borrow them.
  static std::vector<std::pair<int, std::string>> pages;
  for (int lines : {100, 1000, 10000, 100000}) {
    std::string text = read_file(dir + "/page-" + std::to_string(lines) + ".vell");
    if (text.empty()) continue;
    pages.emplace_back(lines, std::move(text));
  }
  for (const auto& [lines, text] : pages) {
    benchmark::RegisterBenchmark(("lex/" + std::to_string(lines)).c_str(), bench_lex, text)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("parse/" + std::to_string(lines)).c_str(), bench_parse, text)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("analyse/" + std::to_string(lines)).c_str(), bench_analyse, text)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("check/" + std::to_string(lines)).c_str(), bench_check, text)
        ->Unit(benchmark::kMillisecond);
#ifdef VELL_BENCH_COMPILE
    benchmark::RegisterBenchmark(("compile_html/" + std::to_string(lines)).c_str(), bench_compile, text)
        ->Unit(benchmark::kMillisecond);
#endif
  }
  // The same work on several threads at once: calls share only the
  // process-wide read-only values, so throughput should grow with threads
  // up to the core count (the allocator is the one shared thing left).
  for (const auto& [lines, text] : pages) {
    if (lines != 1000) continue;
#ifdef VELL_BENCH_COMPILE
    benchmark::RegisterBenchmark("threads/compile_html/1000", bench_compile, text)
#else
    benchmark::RegisterBenchmark("threads/analyse/1000", bench_analyse, text)
#endif
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Threads(1)
        ->Threads(2)
        ->Threads(4)
        ->Threads(8);
  }
  argv[1] = argv[0];
  int rest = argc - 1;
  benchmark::Initialize(&rest, argv + 1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
