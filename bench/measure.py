"""Measures the compiler on the generated pages and prints one table.

Usage: python3 bench/measure.py PAGES_DIR [VELL_BENCH_BINARY]
with `_vell` importable (bench/run.sh sets this up). PAGES_DIR holds the
output of bench/gen.py; the binary is the Google Benchmark program of
bench/bench.cpp, whose figures fill the C++ columns.

Times are the best of several runs (the least disturbed one), except the
per-call latencies, which are medians of many calls.
"""

import json
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import _vell

SIZES = [100, 1000, 10000, 100000]
PASSES = 3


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


def cxx_figures(binary, pages):
    """MB/s of the C++ entry points by benchmark name, from Google Benchmark."""
    if not binary or not Path(binary).exists():
        return {}
    run = subprocess.run([binary, str(pages), "--benchmark_format=json",
                          "--benchmark_filter=^(analyse|compile_html|threads)/",
                          "--benchmark_min_time=0.5", f"--benchmark_repetitions={PASSES}"],
                         capture_output=True, text=True, check=True)
    found = {}

    def best(key, value):
        found[key] = max(found.get(key, 0.0), value)

    # The best repetition of each, as for the module's figures.
    for b in json.loads(run.stdout)["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        name = b.get("run_name", b["name"])
        best(name, b["bytes_per_second"] / 1e6)
        if name.startswith("threads/"):
            # Bytes of all threads together per second of wall time.
            best(("threads", b["threads"]), b["bytes_per_second"])
            found["threads_name"] = name.split("/real_time")[0]
        if b.get("files") == 0:
            found[name + ":nofiles"] = True
    return found


def cmark_seconds(markdown: Path):
    """Seconds cmark spends rendering one copy of `markdown`.

    cmark runs as a process, and starting one costs milliseconds, far more
    than rendering a small page; so a small text is rendered as enough copies
    in one file to make about 2 MB, the start-up time of an empty input is
    taken off, and the rest is divided by the number of copies."""
    text = markdown.read_bytes()
    copies = max(1, -(-2_000_000 // len(text)))
    with tempfile.TemporaryDirectory() as tmp:
        batch = Path(tmp) / "batch.md"
        batch.write_bytes(b"\n\n".join([text] * copies))
        empty = Path(tmp) / "empty.md"
        empty.write_bytes(b"")

        def run(path):
            return lambda: subprocess.run(["cmark", str(path)], stdout=subprocess.DEVNULL, check=True)

        start_up = best_time(run(empty), budget=0.5, at_least=10)
        whole = best_time(run(batch), budget=2.0, at_least=5)
    return max(whole - start_up, 1e-9) / copies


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


def thread_round(source, threads, calls_per_thread):
    """compile(html) calls per second with `threads` threads working at once.
    Every thread makes the same number of calls, so that a round with more
    threads does more work and lasts long enough for its start and its last
    straggler to weigh little."""
    barrier = threading.Barrier(threads + 1)

    def work():
        barrier.wait()
        for _ in range(calls_per_thread):
            _vell.compile(source, backend="html")

    pool = [threading.Thread(target=work) for _ in range(threads)]
    for t in pool:
        t.start()
    barrier.wait()
    start = time.perf_counter()
    for t in pool:
        t.join()
    return threads * calls_per_thread / (time.perf_counter() - start)


def thread_throughput(source, counts, calls_per_thread=64, rounds=7):
    """The best rate of each thread count over several rounds. The counts
    take turns within each round, so that every count meets the same spells
    of a busy machine, and the ratios between them are not the ratios
    between a quiet moment and a loaded one."""
    best = {n: 0.0 for n in counts}
    for _ in range(rounds):
        for n in counts:
            best[n] = max(best[n], thread_round(source, n, calls_per_thread))
    return best


def verdict(ok):
    return "ok" if ok else "MISS"


def main():
    pages = Path(sys.argv[1])
    binary = sys.argv[2] if len(sys.argv) > 2 else None
    has_compile = hasattr(_vell, "compile")
    sources = {n: (pages / f"page-{n}.vell").read_text(encoding="utf-8") for n in SIZES}
    _vell.check("page A\n")  # builds the vocabulary once, outside every timing
    if has_compile:
        _vell.compile("page A\np a\n", backend="html")

    cxx = cxx_figures(binary, pages)
    out = []
    say = out.append
    say(f"vell benchmarks — {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}")
    say(f"machine: {platform.machine()}, {os.cpu_count()} cpus, {platform.platform()}; "
        f"Python {platform.python_version()}; module {_vell.__file__}")
    say("")
    say("throughput, MB/s (best run); ratio = vell / cmark on a CommonMark text of the same byte size")
    say(f"{'lines':>7} {'bytes':>9} | {'check':>7} {'compile':>7} | {'C++ an.':>7} {'C++ co.':>7} | "
        f"{'cmark':>7} | {'check/cm':>8} {'comp/cm':>8}")
    times = {}
    notes = []
    if has_compile:
        for n in SIZES:
            result = json.loads(_vell.compile(sources[n], backend="html"))
            if not result["files"]:
                notes.append(f"compile of the {n}-line page emitted no file: "
                             f"{next(d['message'] for d in result['diagnostics'] if d['severity'] == 'error')}")

    # Each figure is the best of its passes: a figure measured once takes
    # whatever the machine was doing at that moment, and a busy spell can
    # last seconds, longer than one figure's budget.
    def keep_best(key, seconds):
        times[key] = min(times.get(key, float("inf")), seconds)

    for _ in range(PASSES):
        for n in SIZES:
            source = sources[n]
            keep_best(("check", n), best_time(lambda: _vell.check(source)))
            if has_compile:
                keep_best(("compile", n), best_time(lambda: _vell.compile(source, backend="html")))
                result_str = _vell.compile(source, backend="html")
                keep_best(("str", n), best_time(lambda: result_str[1:]))
                del result_str
            keep_best(("cmark", n), cmark_seconds(pages / f"page-{n}.md"))

    for n in SIZES:
        size = len(sources[n].encode())
        check_mbs = mbs(size, times[("check", n)])
        compile_mbs = mbs(size, times[("compile", n)]) if has_compile else None
        cm = mbs(size, times[("cmark", n)])

        def cell(v, width=7, fmt=".1f"):
            return f"{v:>{width}{fmt}}" if v is not None else f"{'n/a':>{width}}"

        co_cxx = cxx.get(f"compile_html/{n}")
        say(f"{n:>7} {size:>9} | {cell(check_mbs)} {cell(compile_mbs)} | "
            f"{cell(cxx.get(f'analyse/{n}'))} {cell(co_cxx)} | {cell(cm)} | "
            f"{cell(check_mbs / cm, 8, '.2f')} "
            f"{cell(compile_mbs / cm if compile_mbs else None, 8, '.2f')}")
        times[("ratio_check", n)] = check_mbs / cm
        if compile_mbs:
            times[("ratio_compile", n)] = compile_mbs / cm
    say("")

    ratio_check = [times[("ratio_check", n)] for n in SIZES]
    say(f"target check >= cmark at every size:        {verdict(min(ratio_check) >= 1.0)} "
        f"(lowest ratio {min(ratio_check):.2f})")
    if has_compile:
        ratio_compile = [times[("ratio_compile", n)] for n in SIZES]
        say(f"target compile(html) >= 0.7 x cmark:         {verdict(min(ratio_compile) >= 0.7)} "
            f"(lowest ratio {min(ratio_compile):.2f})")
    else:
        say("target compile(html) >= 0.7 x cmark:         n/a (no compile in this module)")

    scale_check = times[("check", 100000)] / times[("check", 10000)]
    line = f"scaling time(100,000) / time(10,000):        check {scale_check:.1f}"
    ok = scale_check <= 11
    if has_compile:
        scale_compile = times[("compile", 100000)] / times[("compile", 10000)]
        line += f", compile {scale_compile:.1f}"
        ok = ok and scale_compile <= 11
    say(f"{line}  (target <= 11: {verdict(ok)})")
    sizes = {n: len(sources[n].encode()) for n in (10000, 100000)}
    cxx_scaling = []
    for name in ("analyse", "compile_html"):
        if all(f"{name}/{n}" in cxx for n in sizes):
            per_call = {n: sizes[n] / cxx[f"{name}/{n}"] for n in sizes}
            cxx_scaling.append(f"{name} {per_call[100000] / per_call[10000]:.1f}")
    if cxx_scaling:
        say("scaling of the C++ entry points:             " + ", ".join(cxx_scaling))
    if has_compile:
        # The str that `compile` returns is made by the interpreter, under its
        # lock, from the UTF-8 text the compiler wrote. Copying a str of the
        # same length and width (a slice) is the least that making it costs:
        # an allocation and a pass over it. The long page's result holds
        # characters past Latin-1, so its str takes two bytes a character;
        # past 32 MB glibc maps such a block afresh for every str, and each
        # of its pages is faulted in anew, which is slow on a virtual machine.
        say("least cost of the result's str (a copy of it), ms and share of compile: "
            + ", ".join(f"{n}: {times[('str', n)] * 1e3:.1f} ({times[('str', n)] / times[('compile', n)]:.0%})"
                        for n in SIZES))

    kept = check_with_memory_kept([pages / f"page-{n}.vell" for n in SIZES])
    say("check, MB/s, with glibc keeping freed memory (GLIBC_TUNABLES; not a setting of the module): "
        + ", ".join(f"{n}: {v:.1f}" for n, v in zip(SIZES, kept)))

    page100k = pages / "page-100000.vell"
    grown = peak_memory(page100k)
    source_size = page100k.stat().st_size
    say(f"peak memory of check on the 100,000-line page: {grown / 1e6:.1f} MB over a "
        f"{source_size / 1e6:.1f} MB source = {grown / source_size:.1f} x source")
    if binary and Path(binary).exists():
        run = subprocess.run([binary, "--peak", str(page100k)], capture_output=True, text=True, check=True)
        grown = int(run.stdout)
        say(f"peak memory of the C++ analyse of that page:   {grown / 1e6:.1f} MB = "
            f"{grown / source_size:.1f} x source")

    small = (pages / "page-60.vell").read_text(encoding="utf-8")
    checked = _vell.check(small)
    lat_check = median_call(lambda: _vell.check(small))
    lat_loads_check = median_call(lambda: json.loads(checked))
    line = (f"latency on the 60-line page (median):        check {lat_check * 1e6:.0f} us "
            f"(json.loads of its result {lat_loads_check * 1e6:.1f} us)")
    if has_compile:
        compiled = _vell.compile(small, backend="html")
        lat_compile = median_call(lambda: _vell.compile(small, backend="html"))
        lat_loads_compile = median_call(lambda: json.loads(compiled))
        line += (f"; compile(html) {lat_compile * 1e6:.0f} us "
                 f"(json.loads of its result {lat_loads_compile * 1e6:.1f} us)")
    say(line)

    if has_compile:
        page1k = sources[1000]
        rates = thread_throughput(page1k, (1, 2, 4, 8))
        cells = [f"{n}: {rate:.0f}/s ({rate / rates[1]:.2f}x)" for n, rate in rates.items()]
        four = rates[4] / rates[1]
        needed = (os.cpu_count() or 1) >= 4
        say("threads, compile(html) of the 1,000-line page: " + ", ".join(cells)
            + f"  (target 4 threads >= 3x: {verdict(four >= 3) if needed else 'n/a, fewer than 4 cpus'})")
    else:
        say("threads, compile(html) of the 1,000-line page: n/a (no compile in this module)")
    if ("threads", 1) in cxx:
        base = cxx[("threads", 1)]
        size = len(sources[1000].encode())
        cells = [f"{n}: {cxx[('threads', n)] / size:.0f}/s ({cxx[('threads', n)] / base:.2f}x)"
                 for n in (1, 2, 4, 8) if ("threads", n) in cxx]
        say(f"threads, C++ {cxx['threads_name']}: " + ", ".join(cells))
    # A check that reports no unknown tag runs no parser: its column then
    # measures only what the module does run so far.
    if "VELL0030" not in _vell.check("page A\nbogus\n"):
        notes.append("_vell.check does not run the parser or the analysis yet (no VELL0030 for an "
                     "unknown tag); its column measures only what it runs — the C++ column is the analysis")
    for note in notes:
        say(f"note: {note}")
    if cxx.get("compile_html/100000:nofiles"):
        say("note: the C++ compile of the 100,000-line page emitted no file (see above)")
    print("\n".join(out))


if __name__ == "__main__":
    main()
