"""Hostile shapes, each at 16 times the size that once broke the compiler,
timed against a plain page of the same size, with the peak memory of one
call. Run by hand (bench/run.sh runs it after the main table):

    python3 bench/hostile.py [SHAPE...]      with `_vell` importable
    python3 bench/hostile.py --instructions VELL_BENCH [--full] [SHAPE...]
    python3 bench/hostile.py --peaks [SHAPE...]

A shape's row reads: source bytes, the best time of `check` and of
`compile(html)`, each as a multiple of the same call on a plain page of that
size (the target is at most 3), and the peak memory growth over both calls
as a multiple of the source. A row is ok when both ratios are within 3 and
the peak within the memory bound: 8 times the source, or 16 MiB (the fixed
part of the output budget) for a small page. The column after each time
ratio is that ratio less the time the interpreter takes to make a str of
the call's result from its UTF-8: a result many times the page's size
costs that much to make into the str the call must return, whatever wrote
its text, and the verdict says whether a row past 3 is within 3 beside
it. The verdict of a row still past 3 then gives its least: the time of
writing the result's UTF-8 once into fresh memory and making its str, as
a multiple of the plain page's call; no writer of that result can take
less, so a least past 3 means that the findings or output the language
requires for the shape cannot be made within 3 times on this machine. It
says too whether each call is within 3 times its own least (or 3 times the
plain page's call, where that is more).
The column after the peak is the peak less the larger result str, as a
multiple of the source: a page whose required result is alone past 8 times
its source cannot be within 8 times, and its verdict says whether it is
within 8 times beside that str, or else beside the str and the result's
UTF-8 text, which a call writes whole before it makes the str.
The last rows read the peak of `check` and of `compile(html)` alone on a
plain page of about 10 MB, whose target is the same 8 times.

With --instructions and the path of the `vell_bench` program, each shape is
instead built at the size that once broke it (a sixteenth of the row's) and
the instructions of one C++ `check` and one `compile(html)` are counted by
callgrind, as multiples of the same call on a plain page of that size: the
same figures on a loaded machine as on a quiet one. With --full as well,
at the row's own size (slow: callgrind runs each call about fifty times
slower).

With --peaks, the peak memory growth of `check` and of `compile(html)`, each
alone in a fresh interpreter, as multiples of the source, and the size of
each result's str in memory (one, two or four bytes a character, by its
widest): figures the load does not move either.
"""

import subprocess
import sys
import time
from pathlib import Path

import _vell

GEN = Path(__file__).resolve().parent / "gen.py"
RATIO_TARGET = 3.0
PEAK_TARGET = 8.0
PEAK_FLOOR = 16 << 20
# A shape that runs longer than this is cut off and reported as such.
TIMEOUT = 600


def doubling_leaf():
    leaf = "x" * 160_000  # 10 KB broke it
    return ("page P\ndef z\n  p " + leaf + "\ndef a15\n  z\n  z\n"
            + "".join(f"def a{k}\n  a{k+1}\n  a{k+1}\n" for k in range(14, -1, -1)) + "a0\n")


def wide_leaf():
    holes = "".join(f" {{u{i}}}" for i in range(1024))  # 64 broke it
    return ("page P\ndef z\n  p" + holes + "\ndef a15\n  z\n  z\n"
            + "".join(f"def a{k}\n  a{k+1}\n  a{k+1}\n" for k in range(14, -1, -1)) + "a0\n")


def nested_wide_leaf(holes=1024):
    # The wide leaf with every copy nested inside an element of its caller.
    leaf = "".join(f" {{u{i}}}" for i in range(holes))
    return ("page P\ndef z\n  p" + leaf + "\ndef a15\n  col\n    z\n    z\n"
            + "".join(f"def a{k}\n  col\n    a{k+1}\n    a{k+1}\n" for k in range(14, -1, -1)) + "a0\n")


def deep_slot(depth=2800):  # 0.5 MB at depth 1000 broke it; this is 8 MB
    body = "".join("  " * i + "col\n" for i in range(1, depth + 1)) + "  " * (depth + 1) + "slot\n"
    return "page P\ndef frame\n" + body + "".join("  " * i + "frame\n" for i in range(33))


def reused_options(count=64_000):  # 4000 broke it (75 KB)
    return ("page P\nstate f=" + "|".join(f"v{i}" for i in range(count)) + "\n"
            + "select f | F\n" * count)


def repeated_value(count=256_000):  # 16000 broke it (64 KB)
    return 'page P\nstate s="' + "x" * count + '"\np ' + "{s}" * count + "\n"


def misspelt_names(count=512_000):  # 32,000 broke it (0.96 MB)
    return ("page P\n" + "".join(f"state name{i}=0\n" for i in range(count))
            + "".join(f"p {{nmae{i}}}\n" for i in range(count)))


def last_mutation(count=1_024_000):  # 64,000 broke it
    return ("page P\ntype T {id}\ndata r:T[] GET /api/r\n"
            + "".join(f"  m{i} POST /api/r\n" for i in range(count))
            + f"list r\n  text {{id}}\n" + f"btn Go >r.m{count - 1}\n" * count)


def misspelt_ids(count=512_000):  # the did-you-mean over ids scanned them all
    return ("page P\n" + "".join(f"section #name{i}\n  p x\n" for i in range(count))
            + "".join(f"link Go #nmae{i}\n" for i in range(count)))


def misspelt_types(count=256_000):  # the did-you-mean over types scanned them all
    return ("page P\n" + "".join(f"type Name{i} {{id}}\n" for i in range(count))
            + "".join(f"data r{i}:Nmae{i}[] GET /api/r\n" for i in range(count))
            + "".join(f"list r{i}\n  text {{id}}\n" for i in range(count)))


def def_ring(count=512_000):  # 32,000 broke it
    return "page P\n" + "".join(f"def r{i}\n  r{(i + 1) % count}\n" for i in range(count)) + "r0\n"


def domain_uses(count=448_000):  # 28,000 (777 KB) took over a second
    domain = "|".join(f"v{i}" for i in range(count))
    return "page P\nstate f=" + domain + "\n" + "".join(f'p {{f == "v{i}"}}\n' for i in range(count))


def quoted_domain(count=320_000):  # 20,000 (409 KB) ran out of 3 GB
    domain = "|".join(f"v{i}" for i in range(count))
    return "page P\nstate f=" + domain + "\n" + 'p {f == "zz"}\n' * count


def misspelt_on_a_line(count=128_000):  # 8,000 (48 KB) gave 385 MB in 5.7 s
    return "page P\nstate name=0\np " + "{nmae}" * count + "\n"


def aggregate_chain(count=32_000):  # 2,000 (12 KB) gave 12.6 MB of findings
    return "page P\nstate n=0\np {n" + ".count" * count + "}\n"


def filtered_wide_type(count=16_000):  # 1,000 (41 KB) cost 8.4 times a plain page's check
    # Each filtered repeater read every field of its wide row type.
    fields = ", ".join(f"f{i}:int" for i in range(count))
    return (f"page P\ntype T {{{fields}, name}}\ndata r:T[] GET /api/r\nstate q=\"\"\n"
            + "list r where={q}\n  text {name}\n" * count)


def nested_rows(count=16_000):  # 1,000 (62 KB) cost 95 times a plain page's check
    # Each repeater inside another's row copied every field of its wide row type.
    fields = ", ".join(f"f{i}" + "x" * 32 for i in range(1000))
    return ("page P\ntype T {" + fields + "}\ndata rows:T[] GET /api/rows\nlist rows\n"
            + "  list rows\n    text hi\n" * count)


def nested_scopes(depth=200):  # 50 (14 KB) cost 112 times a plain page's check
    # Repeaters of one type, each inside the one before, and a misspelt field
    # at the bottom: each search went through every level's copy of the fields.
    fields = ", ".join(f"f{i:03d}" + "q" * (depth - 4) for i in range(60))
    return ("page P\ntype T {" + fields + "}\ndata rows:T[] GET /api/rows\n"
            + "".join("  " * i + "list rows\n" for i in range(depth))
            + "".join("  " * depth + "text {f" + "q" * (depth - 1) + "xy"[j % 2] + "}\n" for j in range(depth)))


def suffix_names(length=400):  # 100 (21 KB) cost 45 times a plain page's check, now 3 (400: 2.6)
    # Names of one length that differ from a misspelt reference in one letter
    # anywhere and in the last: the nearest-name search follows each of them
    # to its end. It now finds whether the rest of a lone name runs along the
    # word by hashes of both, a few comparisons however long the names, so
    # the cost no longer grows with L; and the walk within two edits, once
    # the walk within one has found nothing, stops at the first name two
    # edits away instead of comparing every name again.
    names = ["a" * i + "b" + "a" * (length - i - 2) + "c" for i in range(length - 1)]
    return ("page P\n" + "".join(f"state {name}=0\n" for name in names)
            + "".join("p {" + "a" * (length - 1) + "xy"[j % 2] + "}\n" for j in range(length)))


def wide_row_uses(count=64_000):  # 4,000 (314 KB) cost react 7,900 instructions a byte, 15 times 250's
    # Each checkbox, literal hole and saving checkbox in a row scanned the
    # row type's fields; the fields are as long as `title` and `fdone`, so
    # that no comparison stops at the length.
    def name(i):
        return "f" + "".join(chr(97 + i // 26**k % 26) for k in range(4))
    fields = ", ".join(name(i) for i in range(count))
    uses = "".join(f'  check {{{name(i)}}}\n  btn "a{i} {{title}}"\n  check {{fdone}} >r.save; k = {i}\n'
                   for i in range(count))
    return (f"page P\nstate k=0\ntype T {{id, {fields}, title, fdone:bool}}\ndata r:T[] GET /api/r\n"
            "  save PATCH /api/r/{id} {fdone}\nlist r\n  text {title}\n" + uses)


def many_tabs(count=64_000):  # 4,000 (1 MB) cost react 440 instructions a byte, 260 mended
    # Each `tabs` looked its state's options constant up among those of every
    # `tabs` before it.
    domain = "|".join(f"v{i}" for i in range(64))
    return "page P\n" + "".join(f"state f{i}={domain}\ntabs f{i}\n" for i in range(count))


def deeper_lines(size=16 << 20):  # 1 MB broke a 1 MB stack
    lines, total, i = ["page P"], 0, 0
    while total < size:
        lines.append(" " * i + "col")
        total += i + 4
        i += 1
    return "\n".join(lines) + "\n"


def parentheses():
    # 528 bytes broke a 256 KB stack; 16 times as many such lines.
    return "page P\n" + ("metric {" + "(" * 250 + "}\n") * 16


# Each shape at the size that once broke it, for the instruction counts.
SMALL = {
    "doubling leaf": lambda: doubling_leaf().replace("x" * 160_000, "x" * 10_000),
    "wide leaf": lambda: wide_leaf().replace("".join(f" {{u{i}}}" for i in range(64, 1024)), ""),
    "nested wide leaf": lambda: nested_wide_leaf(64),
    "deep slot body": lambda: deep_slot(1000),
    "reused options": lambda: reused_options(4000),
    "repeated value": lambda: repeated_value(16_000),
    "misspelt names": lambda: misspelt_names(32_000),
    "last mutation": lambda: last_mutation(64_000),
    "misspelt ids": lambda: misspelt_ids(32_000),
    "misspelt types": lambda: misspelt_types(16_000),
    "def ring": lambda: def_ring(32_000),
    "domain uses": lambda: domain_uses(28_000),
    "quoted domain": lambda: quoted_domain(20_000),
    "misspelt on a line": lambda: misspelt_on_a_line(8_000),
    "aggregate chain": lambda: aggregate_chain(2_000),
    "filtered wide type": lambda: filtered_wide_type(1_000),
    "nested rows": lambda: nested_rows(1_000),
    "nested scopes": lambda: nested_scopes(50),
    "suffix names": lambda: suffix_names(100),
    "wide row uses": lambda: wide_row_uses(4_000),
    "many tabs": lambda: many_tabs(4_000),
    "deeper lines": lambda: deeper_lines(1 << 20),
    "parentheses": lambda: "page P\nmetric {" + "(" * 250 + "}\n",
}

SHAPES = {
    "doubling leaf": doubling_leaf,
    "wide leaf": wide_leaf,
    "nested wide leaf": nested_wide_leaf,
    "deep slot body": deep_slot,
    "reused options": reused_options,
    "repeated value": repeated_value,
    "misspelt names": misspelt_names,
    "last mutation": last_mutation,
    "misspelt ids": misspelt_ids,
    "misspelt types": misspelt_types,
    "def ring": def_ring,
    "domain uses": domain_uses,
    "quoted domain": quoted_domain,
    "misspelt on a line": misspelt_on_a_line,
    "aggregate chain": aggregate_chain,
    "filtered wide type": filtered_wide_type,
    "nested rows": nested_rows,
    "nested scopes": nested_scopes,
    "suffix names": suffix_names,
    "wide row uses": wide_row_uses,
    "many tabs": many_tabs,
    "deeper lines": deeper_lines,
    "parentheses": parentheses,
}

# Run in a fresh interpreter, so that nothing earlier set the peak. Given a
# number, the best of that many runs of `check` and of `compile(html)`, the
# peak over them all, the larger result's str, and then, once the peak is
# read, for each call the best time the interpreter takes to make a str of
# its result from the result's UTF-8 (the str every call must return), and
# the larger result's UTF-8 bytes; given
# "check" or "compile", the peak of that one call alone and the size of its
# result.
CHILD = r"""
import sys, time
sys.path.insert(0, sys.argv[1])
import _vell
def high_water():
    with open("/proc/self/status") as status:
        return next(int(l.split()[1]) for l in status if l.startswith("VmHWM:"))
source = open(sys.argv[2], encoding="utf-8").read()
_vell.check("page A\np a\n"); _vell.compile("page A\np a\n", "html")
before = high_water()
calls = {"check": lambda: _vell.check(source), "compile": lambda: _vell.compile(source, "html")}
if sys.argv[3] in calls:
    result = calls[sys.argv[3]]()
    print((high_water() - before) * 1024, sys.getsizeof(result))
else:
    runs = int(sys.argv[3])
    best, strs = {}, 0
    for name, call in calls.items():
        for _ in range(runs):
            start = time.perf_counter()
            result = call()
            best[name] = min(best.get(name, 1e9), time.perf_counter() - start)
            strs = max(strs, sys.getsizeof(result))
            del result
    peak = (high_water() - before) * 1024
    floor, written, utf8 = {}, {}, 0
    for name, call in calls.items():
        data = call().encode()
        utf8 = max(utf8, len(data))
        for _ in range(runs):
            start = time.perf_counter()
            made = data.decode("utf-8")
            floor[name] = min(floor.get(name, 1e9), time.perf_counter() - start)
            del made
            start = time.perf_counter()
            made = bytearray(data)
            written[name] = min(written.get(name, 1e9), time.perf_counter() - start)
            del made
        del data
    print(best["check"], best["compile"], peak, strs, floor["check"], floor["compile"],
          written["check"], written["compile"], utf8)
"""


def run_child(source, mode):
    """CHILD's printed figures, or None past TIMEOUT."""
    module_dir = str(Path(_vell.__file__).resolve().parent)
    path = Path("/tmp") / f"vell-hostile-{abs(hash(source))}.vell"
    path.write_text(source, encoding="utf-8")
    try:
        run = subprocess.run([sys.executable, "-I", "-c", CHILD, module_dir, str(path), mode],
                             capture_output=True, text=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None
    finally:
        path.unlink()
    if run.returncode != 0:
        raise RuntimeError(run.stderr)
    return run.stdout.split()


def measure(source, runs=3):
    """Best times of check and compile, the peak, the larger result str, the
    times the interpreter takes to make each call's result str, and the
    times of copying each result's UTF-8 into fresh memory."""
    got = run_child(source, str(runs))
    if got is None:
        return None
    check, compile_, peak, strs, check_str, compile_str, check_written, compile_written, utf8 = got
    return (float(check), float(compile_), int(peak), int(strs), float(check_str), float(compile_str),
            float(check_written), float(compile_written), int(utf8))


def peak_alone(source, call):
    peak, result = run_child(source, call)
    return int(peak), int(result)


def plain_page(size):
    """A generated realistic page cut at a line to `size` bytes."""
    lines = max(100, size // 25)
    out = subprocess.run([sys.executable, str(GEN), "/tmp/vell-hostile-plain", str(lines)],
                         capture_output=True, text=True, check=True)
    del out
    text = (Path("/tmp/vell-hostile-plain") / f"page-{lines}.vell").read_text(encoding="utf-8")
    while len(text.encode()) < size:
        text += text[text.index("\nh1 "):]
    cut = text.encode()[:size].decode("utf-8", "ignore")
    return cut[: cut.rfind("\n") + 1]


def instructions(binary, entry, source):
    """Instructions of one call of `entry` on `source`, counted by callgrind."""
    path = Path("/tmp") / f"vell-hostile-count-{abs(hash(source))}.vell"
    out = path.with_suffix(".callgrind")
    path.write_text(source, encoding="utf-8")
    try:
        subprocess.run(["valgrind", "--tool=callgrind", "--instr-atstart=no", f"--callgrind-out-file={out}",
                        binary, "--count", entry, str(path)], capture_output=True, text=True, check=True)
        return next(int(line.split()[1]) for line in out.read_text().splitlines() if line.startswith("totals:"))
    finally:
        path.unlink()
        out.unlink(missing_ok=True)


def count_main(binary, wanted, full=False):
    where = "at 16x the size that broke them" if full else "at the size that broke them"
    print(f"hostile shapes {where}, in instructions — "
          f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}")
    print(f"{'shape':<16} {'bytes':>10} | {'check':>14} {'x plain':>7} | {'compile html':>14} {'x plain':>7}")
    for name in wanted:
        source = SHAPES[name]() if full else SMALL[name]()
        size = len(source.encode())
        plain = plain_page(size)
        row = [name, size]
        for entry in ("check", "compile_html"):
            got, base = instructions(binary, entry, source), instructions(binary, entry, plain)
            row += [got, got / base]
        print(f"{row[0]:<16} {row[1]:>10} | {row[2]:>14,} {row[3]:>7.2f} | {row[4]:>14,} {row[5]:>7.2f}")


def peaks_main(wanted):
    print(f"hostile shapes at 16x the size that broke them, peak of one call — "
          f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}")
    print(f"{'shape':<16} {'bytes':>10} | {'check peak':>10} {'x src':>6} {'result':>6} | "
          f"{'compile peak':>12} {'x src':>6} {'result':>6}")
    for name in wanted:
        source = SHAPES[name]()
        size = len(source.encode())
        row = [name, size]
        for call in ("check", "compile"):
            peak, result = peak_alone(source, call)
            row += [peak / 1e6, peak / size, result / size]
        print(f"{row[0]:<16} {row[1]:>10} | {row[2]:>8.1f}MB {row[3]:>6.1f} {row[4]:>6.1f} | "
              f"{row[5]:>10.1f}MB {row[6]:>6.1f} {row[7]:>6.1f}")


def main():
    if sys.argv[1:2] == ["--instructions"]:
        full = sys.argv[3:4] == ["--full"]
        rest = sys.argv[4:] if full else sys.argv[3:]
        count_main(sys.argv[2], rest or list(SHAPES), full)
        return
    if sys.argv[1:2] == ["--peaks"]:
        peaks_main(sys.argv[2:] or list(SHAPES))
        return
    wanted = sys.argv[1:] or list(SHAPES)
    print(f"hostile shapes at 16x the size that broke them — {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}")
    print(f"{'shape':<16} {'bytes':>10} | {'check s':>8} {'x plain':>7} {'-str':>6} | "
          f"{'compile s':>9} {'x plain':>7} {'-str':>6} | {'peak MB':>8} {'x src':>6} {'-str':>6} | verdict")
    for name in wanted:
        source = SHAPES[name]()
        size = len(source.encode())
        got = measure(source)
        if got is None:
            print(f"{name:<16} {size:>10} | timed out after {TIMEOUT} s")
            continue
        plain = measure(plain_page(size))
        check_ratio, compile_ratio = got[0] / plain[0], got[1] / plain[1]
        # Making the str a call returns is required too, and on a machine
        # where memory is slow to fault in it may alone take past 3x a plain
        # page, whose result is short: the time beside it is that less the
        # interpreter's own making of a str from the result's UTF-8.
        check_beside = (got[0] - got[4]) / plain[0]
        compile_beside = (got[1] - got[5]) / plain[1]
        ok = check_ratio <= RATIO_TARGET and compile_ratio <= RATIO_TARGET
        time_beside_str = check_beside <= RATIO_TARGET and compile_beside <= RATIO_TARGET
        memory_ok = got[2] <= max(PEAK_TARGET * size, PEAK_FLOOR)
        # The str a call returns is required, and may alone be past 8x.
        beside_str = got[2] <= max(PEAK_TARGET * size + got[3], PEAK_FLOOR)
        # And so is its text, written whole before the str is made of it.
        beside_result = got[2] <= max(PEAK_TARGET * size + got[3] + got[8], PEAK_FLOOR)
        # The least any writer of each call's result needs: its bytes written
        # once and made into a str.
        check_least, compile_least = (got[4] + got[6]) / plain[0], (got[5] + got[7]) / plain[1]
        least = max(check_least, compile_least)
        within_least = (check_ratio <= RATIO_TARGET * max(1.0, check_least)
                        and compile_ratio <= RATIO_TARGET * max(1.0, compile_least))
        verdict = "ok" if ok and memory_ok else "MISSED" + (
            "" if ok else " time (within 3x + str)" if time_beside_str else
            f" time (within 3x its least, {least:.1f}x)" if within_least else
            f" time (least {least:.1f}x)") + (
            "" if memory_ok else " memory (within 8x + str)" if beside_str else
            " memory (within 8x + text + str)" if beside_result else " memory")
        print(f"{name:<16} {size:>10} | {got[0]:>8.3f} {check_ratio:>7.2f} {check_beside:>6.2f} | "
              f"{got[1]:>9.3f} {compile_ratio:>7.2f} {compile_beside:>6.2f} | "
              f"{got[2] / 1e6:>8.1f} {got[2] / size:>6.1f} {(got[2] - got[3]) / size:>6.1f} | {verdict}")
    if sys.argv[1:]:
        return
    page = plain_page(10 << 20)
    size = len(page.encode())
    for call in ("check", "compile"):
        peak, result = peak_alone(page, call)
        verdict = "ok" if peak <= PEAK_TARGET * size else "MISSED"
        print(f"10 MB page, {call:<7} {size:>10} | peak {peak / 1e6:.1f} MB = {peak / size:.1f} x src, "
              f"of which the result str {result / 1e6:.1f} MB = {result / size:.1f} x | {verdict}")


if __name__ == "__main__":
    main()
