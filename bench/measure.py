"""Measures the compiler on the generated pages and prints one table.

Usage: python3 bench/measure.py PAGES_DIR [VELL_BENCH_BINARY]
with `_vell` importable (bench/run.sh sets this up). PAGES_DIR holds the
output of bench/gen.py; the binary is the Google Benchmark program of
bench/bench.cpp, whose figures fill the C++ tables, cmark's and md4c's
among them. valgrind counts the instructions of one call of each C++ entry:
on a loaded machine the time figures wander, the counts do not, so the
counts' ratios are the ones to compare across runs.

Times are the best of several runs (the least disturbed one), except the
per-call latencies, which are medians of many calls.

VELL_BENCH_PASSES, VELL_BENCH_BUDGET and VELL_BENCH_MIN_TIME shorten or
lengthen the run; VELL_JOBS sets how many counts run at once.
"""

import json
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import _vell
import parallel

SIZES = [100, 1000, 10000, 100000]
# Instruction counts skip the smallest page, where one-time costs weigh.
COUNT_SIZES = [1000, 10000, 100000]
PASSES = int(os.environ.get("VELL_BENCH_PASSES", "3"))
BUDGET = float(os.environ.get("VELL_BENCH_BUDGET", "0.5"))  # seconds a module figure fills
CXX_MIN_TIME = os.environ.get("VELL_BENCH_MIN_TIME", "0.3")
COUNT_JOBS = int(os.environ.get("VELL_JOBS", "4"))
RENDERERS = ("cmark", "md4c")
# The module's functions beside the C++ entry of the same work; compile has
# one row per backend, added when the table is made.
FUNCTIONS = {
    "check": (lambda s: _vell.check(s), "check"),
    "format": (lambda s: _vell.format(s), "format"),
    "canonical": (lambda s: _vell.canonical(s), "canonical"),
    "fix": (lambda s: _vell.fix(s), "fix"),
    "repair": (lambda s: _vell.repair(s), "repair"),
    "capabilities": (lambda s: _vell.capabilities(s), "capabilities"),
}


def best_time(fn, budget=1.0, at_least=3, at_most=200):
    """Best wall time of `fn` over repeated runs that fill about `budget` s."""
    best = float("inf")
    spent = 0.0
    runs = 0
    while runs < at_least or (spent < budget and runs < at_most):
        start = time.perf_counter()
        fn()
        took = time.perf_counter() - start
        best = min(best, took)
        spent += took
        runs += 1
    return best


def mbs(size, seconds):
    return size / 1e6 / seconds


def cxx_figures(binary, pages, entries):
    """MB/s of the C++ entry points and of the renderers, by benchmark
    name, from Google Benchmark: the best repetition of each, on CPU time,
    which a loaded machine disturbs less than wall time."""
    if not binary or not Path(binary).exists():
        return {}
    names = "|".join(entries)  # plain names: the filter is not Python's regex dialect
    run = subprocess.run([binary, str(pages), "--benchmark_format=json",
                          f"--benchmark_filter=^({names})/",
                          f"--benchmark_min_time={CXX_MIN_TIME}", f"--benchmark_repetitions={PASSES}"],
                         capture_output=True, text=True, check=True)
    found = {}

    def best(key, value):
        found[key] = max(found.get(key, 0.0), value)

    for b in json.loads(run.stdout)["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        best(b.get("run_name", b["name"]), b["bytes_per_second"] / 1e6)
    return found


def instructions(binary, entry, path):
    """Instructions of one call of `entry` on `path`, counted by callgrind:
    the same figure on a quiet machine and a loaded one."""
    with tempfile.TemporaryDirectory() as tmp:
        out = Path(tmp) / "callgrind.out"
        subprocess.run(["valgrind", "--tool=callgrind", "--instr-atstart=no",
                        f"--callgrind-out-file={out}", binary, "--count", entry, str(path)],
                       capture_output=True, text=True, check=True)
        for line in out.read_text().splitlines():
            if line.startswith("totals:"):
                return int(line.split()[1])
    raise RuntimeError(f"callgrind wrote no totals for {entry} on {path}")


def instruction_counts(binary, pages, entries, sizes):
    """Instructions per byte of every entry at every size, several counts
    at a time (a count takes tens of seconds on the long page)."""
    jobs = {}
    with ThreadPoolExecutor(max_workers=COUNT_JOBS) as pool:
        for entry in entries:
            for n in sizes:
                path = pages / f"page-{n}.{'md' if entry in RENDERERS else 'vell'}"
                jobs[(entry, n)] = (pool.submit(instructions, binary, entry, path), path.stat().st_size)
    return {key: job.result() / size for key, (job, size) in jobs.items()}


# One module call on a page, counted by callgrind in a fresh interpreter:
# everything inside the module's functions is collected (argument binding,
# the work, the result's JSON and its str), nothing of the interpreter
# around them. A first call on a one-line page builds the one-time values;
# the script makes `calls` calls of the page after it, so the difference of
# two counts is one call.
MODULE_CALLS = r"""
import sys
sys.path.insert(0, sys.argv[1])
import _vell
source = open(sys.argv[2], encoding="utf-8").read()
backend = sys.argv[3]
_vell.compile("page A\np a\n", backend=backend)
for _ in range(int(sys.argv[4])):
    result = _vell.compile(source, backend=backend)
if sys.argv[5] == "copy":
    copied = result[1:]
"""


def callgrind_total(args, toggle):
    with tempfile.TemporaryDirectory() as tmp:
        out = Path(tmp) / "callgrind.out"
        subprocess.run(["valgrind", "--tool=callgrind", f"--toggle-collect={toggle}",
                        f"--callgrind-out-file={out}", *args], capture_output=True, text=True, check=True)
        for line in out.read_text().splitlines():
            if line.startswith("totals:"):
                return int(line.split()[1])
    raise RuntimeError(f"callgrind wrote no totals for {args}")


def module_instructions(page, backend):
    """Instructions of one `_vell.compile` of `page`, and of the least cost
    of its result's str: a copy of it (a slice), as in the time table."""
    module_dir = str(Path(_vell.__file__).resolve().parent)
    run = [sys.executable, "-I", "-c", MODULE_CALLS, module_dir, str(page), backend]
    # Every function of the module's table is an instance of this template.
    one = callgrind_total(run + ["1", "none"], "*with_params*")
    two = callgrind_total(run + ["2", "none"], "*with_params*")
    copy = callgrind_total(run + ["1", "copy"], "PyUnicode_Substring")
    return two - one, copy


def module_overhead_counts(pages, backends, sizes):
    jobs = {}
    with ThreadPoolExecutor(max_workers=COUNT_JOBS) as pool:
        for b in backends:
            for n in sizes:
                jobs[(b, n)] = pool.submit(module_instructions, pages / f"page-{n}.vell", b)
    return {key: job.result() for key, job in jobs.items()}


def median_call(fn, calls=2000):
    times = []
    for _ in range(calls):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


# The peak is read from VmHWM, not ru_maxrss: Linux carries ru_maxrss over
# exec, so the child would start at the parent's peak and hide its own.
PEAK = r"""
import sys
sys.path.insert(0, sys.argv[1])
import _vell

def high_water():
    with open("/proc/self/status") as status:
        return next(int(l.split()[1]) for l in status if l.startswith("VmHWM:"))

source = open(sys.argv[2], encoding="utf-8").read()
_vell.check("page A\np a\n")
before = high_water()
result = _vell.check(source)
after = high_water()
print(before, after, len(result))
"""


def peak_memory(page: Path):
    """Growth of the peak resident size (bytes) during one `check` of the
    page, in a fresh interpreter so that nothing earlier set the peak."""
    module_dir = str(Path(_vell.__file__).resolve().parent)
    run = subprocess.run([sys.executable, "-I", "-c", PEAK, module_dir, str(page)],
                         capture_output=True, text=True, check=True)
    before, after, _ = (int(x) for x in run.stdout.split())
    return (after - before) * 1024  # VmHWM is in KiB


KEPT = r"""
import sys, time
sys.path.insert(0, sys.argv[1])
import _vell
for path in sys.argv[2:]:
    source = open(path, encoding="utf-8").read()
    size = len(source.encode())
    best = float("inf")
    for _ in range(5):
        start = time.perf_counter()
        _vell.check(source)
        best = min(best, time.perf_counter() - start)
    print(size / 1e6 / best)
"""


def check_with_memory_kept(paths):
    """MB/s of `check` when glibc keeps freed memory instead of handing it
    back to the system after every call. The difference to the table is the
    cost of faulting the same pages in again on each call: how much that
    weighs depends on the machine (a virtual one pays a lot per fault) and on
    how much a call allocates."""
    env = dict(os.environ, GLIBC_TUNABLES="glibc.malloc.trim_threshold=4294967295:"
                                          "glibc.malloc.mmap_threshold=4294967295")
    module_dir = str(Path(_vell.__file__).resolve().parent)
    run = subprocess.run([sys.executable, "-I", "-c", KEPT, module_dir, *map(str, paths)],
                         capture_output=True, text=True, check=True, env=env)
    return [float(x) for x in run.stdout.split()]


def verdict(ok):
    return "ok" if ok else "MISS"


def cell(v, width=7, fmt=".1f"):
    return f"{v:>{width}{fmt}}" if v is not None else f"{'-':>{width}}"


def compiling_backends():
    """The backends whose compile answers, and the others with the reason."""
    answer, absent = [], []
    for name in _vell.backends():
        try:
            _vell.compile("page A\np a\n", backend=name)
            answer.append(name)
        except Exception as error:  # the table says why, whatever it was
            absent.append(f"{name} ({type(error).__name__})")
    return answer, absent


def main():
    pages = Path(sys.argv[1])
    binary = sys.argv[2] if len(sys.argv) > 2 and Path(sys.argv[2]).exists() else None
    sources = {n: (pages / f"page-{n}.vell").read_text(encoding="utf-8") for n in SIZES}
    sizes = {n: len(sources[n].encode()) for n in SIZES}
    backends, absent = compiling_backends()
    functions = dict(FUNCTIONS)
    for name in backends:
        functions[f"compile {name}"] = ((lambda b: lambda s: _vell.compile(s, backend=b))(name), f"compile_{name}")
    for fn, _ in functions.values():
        fn("page A\n")  # one-time values are built outside every timing

    cxx_entries = []
    if binary:
        listed = subprocess.run([binary, "--entries"], capture_output=True, text=True, check=True).stdout.split()
        cxx_entries = [e for e in listed if e not in ("lex", "parse")]
    cxx = cxx_figures(binary, pages, cxx_entries)

    out = []
    say = out.append
    say(f"vell benchmarks — {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}")
    say(f"machine: {platform.machine()}, {os.cpu_count()} cpus, {platform.platform()}; "
        f"load average {' '.join(f'{x:.0f}' for x in os.getloadavg())}; Python {platform.python_version()}; "
        f"module {_vell.__file__}")
    say("The renderers are cmark_markdown_to_html and md_html, called in-process on a CommonMark "
        "page of the same byte size as each vell page.")
    say(f"backends whose compile answers: {', '.join(backends)}")
    say(f"backends absent from the tables (compile raises): {', '.join(absent) or 'none'}")
    say("")

    # --- C++, wall figures
    say(f"C++ entry points, MB/s (CPU time, best of {PASSES}); x cmark = this / cmark at the same size; "
        "scale = time(100,000) / time(10,000)")
    head = f"{'entry':<22}" + "".join(f"{n:>8}" for n in SIZES) + " |" + "".join(f"{n:>7}" for n in SIZES) + " | scale"
    say(head)
    say(f"{'':<22}{'MB/s':>8}{'':>24} | {'x cmark':>7}")
    cxx_ratio, cxx_scale = {}, {}
    for entry in cxx_entries:
        mb = [cxx.get(f"{entry}/{n}") for n in SIZES]
        ratio = [m / cxx[f"cmark/{n}"] if m and cxx.get(f"cmark/{n}") else None for m, n in zip(mb, SIZES)]
        scale = mb[2] / mb[3] * sizes[100000] / sizes[10000] if mb[2] and mb[3] else None
        cxx_ratio[entry], cxx_scale[entry] = ratio, scale
        say(f"{entry:<22}" + "".join(cell(m, 8) for m in mb) + " |" + "".join(cell(r, 7, ".2f") for r in ratio)
            + f" | {cell(scale, 5)}")
    say("")

    # --- C++, instruction counts
    counts = {}
    if binary:
        counted = [e for e in cxx_entries if e != "analyse"]
        counts = instruction_counts(Path(binary), pages, counted, COUNT_SIZES)
        say("C++ instructions per source byte (callgrind, one call); x cmark = cmark's count / this "
            "(a speed ratio); scale = instructions(100,000) / instructions(10,000) x 10 / size ratio")
        say(f"{'entry':<22}" + "".join(f"{n:>8}" for n in COUNT_SIZES) + " |"
            + "".join(f"{n:>7}" for n in COUNT_SIZES) + " | scale")
        for entry in counted:
            per = [counts[(entry, n)] for n in COUNT_SIZES]
            ratio = [counts[("cmark", n)] / p for p, n in zip(per, COUNT_SIZES)]
            # Per byte, so the page sizes' ratio (not exactly 10) is taken out;
            # times 10 to read as the time target's ratio of two page sizes.
            scale = per[2] / per[1] * 10
            counts[(entry, "ratio")], counts[(entry, "scale")] = ratio, scale
            say(f"{entry:<22}" + "".join(cell(p, 8, ".0f") for p in per) + " |"
                + "".join(cell(r, 7, ".2f") for r in ratio) + f" | {cell(scale, 5)}")
        say("")

    # --- the module
    times = {}

    # Each figure is the best of its passes: a busy spell can last seconds,
    # longer than one figure's budget.
    def keep_best(key, seconds):
        times[key] = min(times.get(key, float("inf")), seconds)

    for _ in range(PASSES):
        for n in SIZES:
            source = sources[n]
            for name, (fn, _) in functions.items():
                keep_best((name, n), best_time(lambda: fn(source), budget=BUDGET))
            for name in backends:
                result_str = _vell.compile(source, backend=name)
                keep_best((f"str {name}", n), best_time(lambda: result_str[1:], budget=BUDGET / 4))
                del result_str

    say(f"the module (_vell, wall time, best of {PASSES} passes), MB/s; x cmark = this / C++ cmark; "
        "x C++ = module time / C++ entry time")
    say(f"{'function':<22}" + "".join(f"{n:>8}" for n in SIZES) + " |" + "".join(f"{n:>7}" for n in SIZES)
        + " |" + "".join(f"{n:>7}" for n in SIZES))
    say(f"{'':<22}{'MB/s':>8}{'':>24} | {'x cmark':>7}{'':>21} | {'x C++':>7}")
    module_ratio, overhead = {}, {}
    for name, (_, entry) in functions.items():
        mb = [mbs(sizes[n], times[(name, n)]) for n in SIZES]
        ratio = [m / cxx[f"cmark/{n}"] if cxx.get(f"cmark/{n}") else None for m, n in zip(mb, SIZES)]
        over = [cxx[f"{entry}/{n}"] / m if cxx.get(f"{entry}/{n}") else None for m, n in zip(mb, SIZES)]
        module_ratio[name], overhead[name] = ratio, over
        say(f"{name:<22}" + "".join(cell(m, 8) for m in mb) + " |" + "".join(cell(r, 7, ".2f") for r in ratio)
            + " |" + "".join(cell(o, 7, ".2f") for o in over))
    say("")
    if backends:
        # The str that `compile` returns is made by the interpreter, under its
        # lock, from the UTF-8 text the compiler wrote. Copying a str of the
        # same length and width (a slice) is the least that making it costs.
        say("least cost of the result's str (a copy of it), ms: "
            + "; ".join(f"{name} " + ", ".join(f"{times[(f'str {name}', n)] * 1e3:.1f}" for n in SIZES)
                        for name in backends))
        say("")

    # --- the module's share, in instructions
    overhead_counts = {}
    if counts and backends:
        module_sizes = [n for n in COUNT_SIZES if n >= 10000]
        overhead_counts = module_overhead_counts(pages, backends, module_sizes)
        say("the module's share in instructions: one _vell.compile (binding, work, JSON, str) against the C++ "
            "compile (callgrind, as above) plus a copy of the result str; ratio = module / (C++ + copy), "
            "the target's figure (<= 1.25)")
        say(f"{'function':<22}" + "".join(f"{n:>30}" for n in module_sizes))
        say(f"{'':<22}" + f"{'module   C++ + copy   ratio':>30}" * len(module_sizes))
        for b in backends:
            row = []
            for n in module_sizes:
                module, copy = overhead_counts[(b, n)]
                cxx_count = counts[(f"compile_{b}", n)] * sizes[n]
                ratio = module / (cxx_count + copy)
                overhead_counts[(b, n, "ratio")] = ratio
                row.append(f"{module / 1e6:>12.1f}M{(cxx_count + copy) / 1e6:>11.1f}M{ratio:>6.2f}")
            say(f"{'compile ' + b:<22}" + "".join(row))
        say("")

    # --- targets
    def lowest(rows, pick=lambda r: r[1:]):
        figures = [x for row in rows for x in pick(row) if x is not None]
        return min(figures) if figures else None

    say("targets (each read off the tables above):")
    c = cxx_ratio.get("check")
    mc = module_ratio["check"]
    ci = counts.get(("check", "ratio"))
    say(f"1. check >= cmark, 1,000-100,000 lines: C++ {verdict(c and min(c[1:]) >= 1)} (lowest {cell(c and min(c[1:]), 0, '.2f')}), "
        f"_vell {verdict(min(mc[1:]) >= 1)} (lowest {min(mc[1:]):.2f}), instructions "
        f"{verdict(ci and min(ci) >= 1)} (lowest {cell(ci and min(ci), 0, '.2f')}); "
        f"md4c is {cell(lowest([cxx_ratio.get('md4c', [None] * 4)]), 0, '.2f')}x cmark here")
    compile_rows = [cxx_ratio[f"compile_{b}"] for b in backends if f"compile_{b}" in cxx_ratio]
    low = lowest(compile_rows, pick=lambda r: r)
    low_i = lowest([counts[(f"compile_{b}", "ratio")] for b in backends if (f"compile_{b}", "ratio") in counts],
                   pick=lambda r: r)
    say(f"2. compile >= 0.7 x cmark at every size, C++, every backend: {verdict(low is not None and low >= 0.7)} "
        f"(lowest {cell(low, 0, '.2f')}; instructions lowest {cell(low_i, 0, '.2f')})")
    worst = []
    for b in backends:
        for i, n in enumerate(SIZES):
            cxx_mb = cxx.get(f"compile_{b}/{n}")
            if not cxx_mb:
                continue
            floor = sizes[n] / cxx_mb / 1e6 + times[(f"str {b}", n)]
            worst.append((times[(f"compile {b}", n)] / floor, b, n))
    if worst:
        w = max(worst)
        say(f"   module compile <= 1.25 x (C++ compile + str), time: {verdict(w[0] <= 1.25)} "
            f"(worst {w[0]:.2f}, {w[1]} at {w[2]} lines)")
    ratios = [(v, k[0], k[1]) for k, v in overhead_counts.items() if len(k) == 3]
    if ratios:
        w = max(ratios)
        say(f"   module compile <= 1.25 x (C++ compile + str), instructions: {verdict(w[0] <= 1.25)} "
            f"(worst {w[0]:.2f}, {w[1]} at {w[2]} lines)")
    ours = [e for e in cxx_entries if e not in RENDERERS]
    bad = [f"{e} {cxx_scale[e]:.1f}" for e in ours if cxx_scale.get(e) is not None and cxx_scale[e] > 11]
    bad_i = [f"{e} {counts[(e, 'scale')]:.1f}" for e in ours if counts.get((e, "scale"), 0) > 11]
    say(f"3. scaling <= 11 for every C++ entry: time {verdict(not bad)} ({', '.join(bad) or 'all within'}); "
        f"instructions {verdict(not bad_i)} ({', '.join(bad_i) or 'all within'})")
    parallel_lines = []
    if "html" in backends:
        figures = parallel.measure(pages / "page-1000.vell", binary)
        parallel_lines, ratios = parallel.table(figures, 1000)
        enough = (os.cpu_count() or 1) >= 4
        for (label, where), (over_one, over_processes, cpu_one, cpu_processes) in ratios.items():
            say(f"4. {where} {label}, 4 workers on the 1,000-line page: 4 threads = {over_one:.2f} x one thread "
                f"(>= 3: {verdict(over_one >= 3) if enough else 'n/a, fewer than 4 cpus'}), "
                f"{over_processes:.2f} x 4 processes (>= 0.85: {verdict(over_processes >= 0.85)}); "
                f"by CPU time a call {cpu_one:.2f} and {cpu_processes:.2f}")
    page100k = pages / "page-100000.vell"
    source_size = page100k.stat().st_size
    if binary:
        run = subprocess.run([binary, "--peak", str(page100k)], capture_output=True, text=True, check=True)
        grown = int(run.stdout)
        say(f"5. peak memory of the C++ analyse of the 100,000-line page <= 8 x source: "
            f"{verdict(grown <= 8 * source_size)} ({grown / 1e6:.1f} MB = {grown / source_size:.1f} x source)")
    grown = peak_memory(page100k)
    say(f"   peak memory of _vell.check on that page: {grown / 1e6:.1f} MB over a "
        f"{source_size / 1e6:.1f} MB source = {grown / source_size:.1f} x source")
    say("why a target above is missed, with its profile and what was tried: bench/results/2026-12-16-s10-profiles.txt")
    say("")

    kept = check_with_memory_kept([pages / f"page-{n}.vell" for n in SIZES])
    say("check, MB/s, with glibc keeping freed memory (GLIBC_TUNABLES; not a setting of the module): "
        + ", ".join(f"{n}: {v:.1f}" for n, v in zip(SIZES, kept)))
    small = (pages / "page-60.vell").read_text(encoding="utf-8")
    checked = _vell.check(small)
    line = (f"latency on the 60-line page (median): check {median_call(lambda: _vell.check(small)) * 1e6:.0f} us "
            f"(json.loads of its result {median_call(lambda: json.loads(checked)) * 1e6:.1f} us)")
    if "html" in backends:
        compiled = _vell.compile(small, backend="html")
        line += (f"; compile(html) {median_call(lambda: _vell.compile(small, backend='html')) * 1e6:.0f} us "
                 f"(json.loads of its result {median_call(lambda: json.loads(compiled)) * 1e6:.1f} us)")
    say(line)
    if parallel_lines:
        say("")
        out.extend(parallel_lines)
    for name in backends:
        result = json.loads(_vell.compile(sources[100000], backend=name))
        if not result["files"]:
            say(f"note: compile({name}) of the 100,000-line page emitted no file: "
                f"{next(d['message'] for d in result['diagnostics'] if d['severity'] == 'error')}")
    print("\n".join(out))


if __name__ == "__main__":
    main()
