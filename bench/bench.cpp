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
//   vell_bench --faults ENTRY FILE           minor page faults of one call
//                                            of ENTRY on FILE, the second of
//                                            two, as a caller making many
//                                            calls sees them
//   vell_bench --diagnostics FILE            prints a page's diagnostics, to
//                                            see what the generator produces
//   vell_bench --peak FILE                   bytes one analyse of FILE adds
//                                            to the peak resident size
//   vell_bench --peak-check FILE             the same for the findings
//                                            alone, kept as check keeps them
//   vell_bench --parallel ENTRY FILE N CALLS MODE
//                                            calls of ENTRY per second of
//                                            wall time, N workers making
//                                            CALLS calls each, as threads
//                                            of one process or as forked
//                                            processes (MODE threads or
//                                            processes)
#include <benchmark/benchmark.h>
#include <cmark.h>
#include <md4c-html.h>
#include <valgrind/callgrind.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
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
  // The module keeps the findings as the lists the analysis made them in, so
  // that they are never held twice while joined; so does this entry.
  out.push_back({"check", [&registry](std::string_view s) {
                   size_t size = 0;
                   for (const auto& list : vell::diagnose_lists(s, registry)) size += list.size();
                   return size;
                 }});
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

// Memory the allocator handed back between calls, or took from the system
// afresh, is faulted in again on every call: a working set that grows with
// the page shows here before it shows in the time.
int count_faults(const std::string& name, const std::string& path) {
  const std::string source = read_file(path);
  for (const Entry& entry : entries()) {
    if (entry.name != name) continue;
    benchmark::DoNotOptimize(entry.call(source));
    rusage before{};
    rusage after{};
    getrusage(RUSAGE_SELF, &before);
    benchmark::DoNotOptimize(entry.call(source));
    getrusage(RUSAGE_SELF, &after);
    std::printf("%ld\n", after.ru_minflt - before.ru_minflt);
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
                d.code().data(), d.message.str().c_str());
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
    std::vector<vell::DiagnosticList> diagnostics = vell::diagnose_lists(source, registry);
    benchmark::DoNotOptimize(diagnostics);
  }
  std::printf("%ld\n", (high_water_kib() - before) * 1024);
  return 0;
}

const Entry* find_entry(const std::vector<Entry>& all, const std::string& name) {
  for (const Entry& entry : all) {
    if (entry.name == name) return &entry;
  }
  std::fprintf(stderr, "vell_bench: no entry %s\n", name.c_str());
  return nullptr;
}

// What one worker spent on its calls, from its own resource usage.
struct Spent {
  double cpu = 0;     // seconds, user and system
  double system = 0;  // seconds in the kernel
  double faults = 0;  // minor page faults
};

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

Spent spent_since(const rusage& before) {
  rusage now{};
  getrusage(RUSAGE_THREAD, &now);
  Spent spent;
  spent.system = seconds_of(now.ru_stime) - seconds_of(before.ru_stime);
  spent.cpu = seconds_of(now.ru_utime) - seconds_of(before.ru_utime) + spent.system;
  spent.faults = static_cast<double>(now.ru_minflt - before.ru_minflt);
  return spent;
}

// The same calls made by `workers` threads of this process or by as many
// forked processes, all started at one signal once each has made one call
// of its own, so that starting them is not timed; what separates the two is
// only what threads of one process share (the allocator, the address space
// and its page faults, cache lines).
int print_parallel(const std::string& name, const std::string& path, int workers, int calls, bool threads) {
  const std::string source = read_file(path);
  const std::vector<Entry> all = entries();
  const Entry* entry = find_entry(all, name);
  if (entry == nullptr || workers < 1 || calls < 1) return 2;
  benchmark::DoNotOptimize(entry->call(source));
  // Runs in the worker: the warm-up call, `ready`, `wait`, then the calls.
  const auto work = [&](const auto& ready, const auto& wait) {
    benchmark::DoNotOptimize(entry->call(source));
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    ready();
    wait();
    for (int i = 0; i < calls; ++i) benchmark::DoNotOptimize(entry->call(source));
    return spent_since(before);
  };
  using Clock = std::chrono::steady_clock;
  Clock::time_point start;
  Clock::time_point end;
  std::vector<Spent> spent(static_cast<size_t>(workers));
  if (threads) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int i = 0; i < workers; ++i) {
      pool.emplace_back([&, i] {
        spent[static_cast<size_t>(i)] = work([&] { ready.fetch_add(1); },
                                             [&] {
                                               while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
                                             });
      });
    }
    while (ready.load() < workers) std::this_thread::yield();
    start = Clock::now();
    go.store(true, std::memory_order_release);
    for (std::thread& t : pool) t.join();
    end = Clock::now();
  } else {
    // A child says it is ready on one pipe, waits for the parent to close
    // another, and writes what it spent on a third when done.
    int ready[2];
    int go[2];
    int done[2];
    if (pipe(ready) != 0 || pipe(go) != 0 || pipe(done) != 0) return 1;
    std::vector<pid_t> children;
    for (int i = 0; i < workers; ++i) {
      const pid_t pid = fork();
      if (pid < 0) return 1;
      if (pid == 0) {
        close(ready[0]);
        close(go[1]);
        close(done[0]);
        bool ok = true;
        const Spent mine = work(
            [&] {
              const char byte = 1;
              ok = write(ready[1], &byte, 1) == 1 && ok;
            },
            [&] {
              char byte;
              ok = read(go[0], &byte, 1) == 0 && ok;
            });
        ok = write(done[1], &mine, sizeof mine) == sizeof mine && ok;
        _exit(ok ? 0 : 1);
      }
      children.push_back(pid);
    }
    close(ready[1]);
    close(go[0]);
    close(done[1]);
    for (int i = 0; i < workers; ++i) {
      char byte;
      if (read(ready[0], &byte, 1) != 1) return 1;
    }
    start = Clock::now();
    close(go[1]);
    for (Spent& each : spent) {
      if (read(done[0], &each, sizeof each) != sizeof each) return 1;
    }
    end = Clock::now();  // the children's exits are not timed
    for (pid_t pid : children) {
      int status = 0;
      if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    }
  }
  const double seconds = std::chrono::duration<double>(end - start).count();
  Spent sum;
  for (const Spent& each : spent) {
    sum.cpu += each.cpu;
    sum.system += each.system;
    sum.faults += each.faults;
  }
  const double total = workers * static_cast<double>(calls);
  // Calls a second of wall time; then, a call, CPU microseconds, of them
  // those in the kernel, and page faults. A machine busy with other work
  // lowers the first; the others show what the workers cost one another.
  std::printf("%.1f %.1f %.1f %.2f\n", total / seconds, sum.cpu * 1e6 / total, sum.system * 1e6 / total,
              sum.faults / total);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--entries") {
    for (const Entry& entry : entries()) std::printf("%s\n", entry.name.c_str());
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "--count") return count(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "--faults") return count_faults(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "--diagnostics") return print_diagnostics(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--peak") return print_peak(argv[2], true);
  if (argc == 3 && std::string(argv[1]) == "--peak-check") return print_peak(argv[2], false);
  if (argc == 7 && std::string(argv[1]) == "--parallel") {
    const std::string mode = argv[6];
    if (mode != "threads" && mode != "processes") return 2;
    return print_parallel(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), mode == "threads");
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: vell_bench PAGES_DIR [benchmark flags] | --entries | --count ENTRY FILE | "
                 "--faults ENTRY FILE | --diagnostics FILE | --peak FILE | --peak-check FILE | --parallel ENTRY FILE N CALLS MODE\n");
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
  argv[1] = argv[0];
  int rest = argc - 1;
  benchmark::Initialize(&rest, argv + 1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
