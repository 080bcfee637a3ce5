"""Threads of one process against separate processes, on the same calls.

Usage: python3 bench/parallel.py PAGES_DIR [VELL_BENCH_BINARY]
with `_vell` importable. Prints one table: calls a second and CPU time a
call, for one worker and for four, as threads of this process and as forked
processes, through `_vell` and (with the binary) in C++. measure.py prints
the same table as part of the whole benchmark.

Every worker makes one call before the start, so what is timed is only the
calls: not starting a thread or a process, nor building the one-time
values, which a forked child inherits already built. The modes take turns
within each round and every figure is the best of its rounds, so that each
meets the same spells of a busy machine. The CPU time a call is what the
workers themselves spent (their own clocks): on a loaded machine it moves
less than the rates, and where four workers spend more a call than one,
that is what they cost each other.

The rates need four idle cpus. Where the machine has not got them (other
work, or virtual cpus the host does not run all the time), four processes
fall short of four times one as well, and the rates say nothing of the
compiler. The CPU columns give the same two ratios from the CPU time a
call instead: what four threads would reach with four cpus of their own,
4 x cpu(1 thread) / cpu(4 threads), and against four processes,
cpu(4 processes) / cpu(4 threads).
"""

import multiprocessing
import os
import subprocess
import sys
import threading
import time
from pathlib import Path

import _vell

WORKERS = (1, 4)
MODES = ("threads", "processes")
CALLS = int(os.environ.get("VELL_PARALLEL_CALLS", "64"))
ROUNDS = int(os.environ.get("VELL_PARALLEL_ROUNDS", "7"))
# The calls compared: (label, backend of _vell.compile, entry of vell_bench).
CALLS_COMPARED = (("compile html", "html", "compile_html"), ("compile react", "react", "compile_react"),
                  ("check", None, "check"))


def one_call(source, backend):
    if backend is None:
        return _vell.check(source)
    return _vell.compile(source, backend=backend)


def worker(source, backend, calls, start, clock):
    """One worker's part: a call of its own, the start, then the calls; its
    CPU seconds on `clock` for them."""
    one_call(source, backend)
    before = clock()
    start()
    for _ in range(calls):
        one_call(source, backend)
    return clock() - before


def thread_round(source, backend, workers, calls):
    barrier = threading.Barrier(workers + 1)
    spent = [0.0] * workers

    def run(i):
        spent[i] = worker(source, backend, calls, barrier.wait, time.thread_time)

    pool = [threading.Thread(target=run, args=(i,)) for i in range(workers)]
    for t in pool:
        t.start()
    barrier.wait()
    begin = time.perf_counter()
    for t in pool:
        t.join()
    wall = time.perf_counter() - begin
    return workers * calls / wall, sum(spent) / (workers * calls)


def _child(source, backend, calls, barrier, conn):
    conn.send(worker(source, backend, calls, barrier.wait, time.process_time))
    conn.close()


def process_round(source, backend, workers, calls):
    context = multiprocessing.get_context("fork")
    barrier = context.Barrier(workers + 1)
    pipes = [context.Pipe(duplex=False) for _ in range(workers)]
    pool = [context.Process(target=_child, args=(source, backend, calls, barrier, send))
            for _, send in pipes]
    for p in pool:
        p.start()
    barrier.wait()
    begin = time.perf_counter()
    spent = [receive.recv() for receive, _ in pipes]
    wall = time.perf_counter() - begin  # the children's exits are not timed
    for p in pool:
        p.join()
    return workers * calls / wall, sum(spent) / (workers * calls)


def cxx_round(binary, entry, path, workers, calls, mode):
    run = subprocess.run([str(binary), "--parallel", entry, str(path), str(workers), str(calls), mode],
                         capture_output=True, text=True, check=True)
    rate, cpu_us, _, _ = (float(x) for x in run.stdout.split())
    return rate, cpu_us / 1e6


def best_of(rounds, runs):
    """`runs` maps a key to a function giving (rate, cpu a call); every key
    runs once a round, in turn; the best rate and the least CPU of each."""
    best = {key: (0.0, float("inf")) for key in runs}
    for _ in range(rounds):
        for key, run in runs.items():
            rate, cpu = run()
            best[key] = (max(best[key][0], rate), min(best[key][1], cpu))
    return best


def measure(page, binary=None, rounds=ROUNDS, calls=CALLS):
    """{(label, where): {(mode, workers): (rate, cpu)}} for every compared
    call, `where` being "_vell" or "C++"."""
    source = page.read_text(encoding="utf-8")
    out = {}
    for label, backend, entry in CALLS_COMPARED:
        one_call(source, backend)  # the one-time values, before any fork
        runs = {}
        for mode in MODES:
            for n in WORKERS:
                round_of = thread_round if mode == "threads" else process_round
                runs[(mode, n)] = (lambda r, n: lambda: r(source, backend, n, calls))(round_of, n)
        out[(label, "_vell")] = best_of(rounds, runs)
        if binary:
            runs = {(mode, n): (lambda mode, n: lambda: cxx_round(binary, entry, page, n, calls, mode))(mode, n)
                    for mode in MODES for n in WORKERS}
            out[(label, "C++")] = best_of(rounds, runs)
    return out


def cpu_ratios(best):
    """The target's two ratios from the CPU time a call (see above)."""
    threads = best[("threads", 4)][1]
    return 4 * best[("threads", 1)][1] / threads, best[("processes", 4)][1] / threads


def table(figures, lines):
    """The table's lines and, per row, the two ratios of the target: by the
    rates, and by the CPU time a call."""
    say = [f"threads against processes, the {lines:,}-line page: calls a second (best of {ROUNDS} rounds, "
           "modes taking turns) and CPU ms a call (the workers' own clocks); the ratios by the rates, "
           "then by the CPU time a call",
           f"{'call':<22}{'1 thread':>16}{'4 threads':>16}{'1 process':>16}{'4 processes':>16}"
           f" | {'4T/1T':>6} {'4T/4P':>6} | {'by CPU':>6} {'':>6}"]
    ratios = {}
    for (label, where), best in figures.items():
        cells = "".join(f"{best[key][0]:>8.0f} ({best[key][1] * 1e3:5.2f})"
                        for key in (("threads", 1), ("threads", 4), ("processes", 1), ("processes", 4)))
        over_one = best[("threads", 4)][0] / best[("threads", 1)][0]
        over_processes = best[("threads", 4)][0] / best[("processes", 4)][0]
        cpu_one, cpu_processes = cpu_ratios(best)
        ratios[(label, where)] = (over_one, over_processes, cpu_one, cpu_processes)
        say.append(f"{where + ' ' + label:<22}{cells} | {over_one:>6.2f} {over_processes:>6.2f}"
                   f" | {cpu_one:>6.2f} {cpu_processes:>6.2f}")
    return say, ratios


def main():
    pages = Path(sys.argv[1])
    binary = Path(sys.argv[2]) if len(sys.argv) > 2 and Path(sys.argv[2]).exists() else None
    lines = 1000
    figures = measure(pages / f"page-{lines}.vell", binary)
    say, _ = table(figures, lines)
    print(f"load average {' '.join(f'{x:.0f}' for x in os.getloadavg())}, {os.cpu_count()} cpus")
    print("\n".join(say))


if __name__ == "__main__":
    main()
