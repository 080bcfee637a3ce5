"""Concurrency: many Python threads calling the compiler at once get exactly
the answers one thread gets.

The interpreter lock is released for the compiler work, so these calls really
run in parallel; any shared state written after start-up, or a process-wide
value built twice, shows up here as a differing result, a crash or a
sanitizer report.
"""

import json
import random
import subprocess
import sys
import threading
from pathlib import Path

from conftest import ROOT

THREADS = 8
CALLS_PER_THREAD = 500

# Hand-written pages beside the repository's own: small clean ones, ones full
# of mistakes, and hostile bytes, so the calls cover the diagnostics paths as
# well as the backends' output.
INLINE_PAGES = [
    "",
    "page Home\n",
    "page Home\np Hello, world.\n",
    "page Shop title=\"Shop\"\ncard Item\n  h2 Lamp\n  p A warm light. \u00e9\u00e8 \u4e2d\u6587 \U0001f600\n  btn Buy primary\n",
    "\tp tabbed\n  indented\n} x\n\"quoted\"\n",
    "page A\r\nsection #s Title\r\n  p {unterminated\r\n  btn Go >\r\n",
    "page Form\nstate name=\"\"\nform >save\n  input name placeholder=\"Your name\" | Name\n  btn Send type=submit\n",
    "page L\ndata items:Item[] GET /api/items\n  add POST /api/items {title} optimistic:prepend\n"
    "type Item {id, title, done:bool}\nlist items where={done}\n  text {title}\n  empty None\n",
    "page D\ndef price-row name, price\n  row between\n    text {name}\n    text {price}\n"
    "price-row Basic 5\nprice-row Pro 10\n",
    "page R\nraw banner\n  <b>bold</b>\njs setup\n  console.log(1)\n",
    "div\nbtnn Save\nbtn primry\np class=x Hello\nbtn Save >save primary\n",
    "page X dir=RTL titel=a\nstate a=1\nstore a=2\non load >x\non mount\ndef btn\n",
    "x" * 5000 + "\n" + "  " * 300 + "p deep\n",
]

TAG_LISTS = [None, [], ["btn"], ["btn", "input", "list"], ["nope", "card"], ["modal", "toast", "p"]]


def repository_pages():
    pages = []
    for folder in ("examples", "fuzz/seeds", "tests/fixtures"):
        directory = ROOT / folder
        if directory.is_dir():
            pages += [p.read_text(encoding="utf-8") for p in sorted(directory.glob("*.vell"))]
    return pages


def working_backends(vell):
    """The backends `compile` serves today: a name that still raises is left
    out, so the test follows the backends as they land."""
    if not hasattr(vell, "compile"):
        return []
    names = []
    for name in vell.backends():
        try:
            vell.compile("page Probe\np Hello\n", backend=name)
        except Exception:
            continue
        names.append(name)
    return names


def call_table(backends):
    pages = INLINE_PAGES + repository_pages()
    calls = []
    for page in pages:
        for level in ("app", "core"):
            calls.append(("check", (page,), {"level": level}))
            for backend in backends:
                calls.append(("compile", (page,), {"backend": backend, "level": level}))
    for tags in TAG_LISTS:
        calls.append(("registry", () if tags is None else (tags,), {}))
    return calls


def outcome(vell, call):
    name, args, kwargs = call
    try:
        return ("ok", getattr(vell, name)(*args, **kwargs))
    except Exception as error:  # a refusal must be as repeatable as a result
        return ("raised", type(error).__name__, str(error))


def test_threads_get_the_single_threaded_results(vell):
    calls = call_table(working_backends(vell))
    expected = [outcome(vell, call) for call in calls]
    # Every call here is valid: a page's problems are diagnostics, never raised.
    assert [e for e in expected if e[0] != "ok"] == []

    start = threading.Barrier(THREADS)
    mismatches = []
    faults = []

    def worker(seed):
        order = random.Random(seed)
        try:
            start.wait()
            for _ in range(CALLS_PER_THREAD):
                i = order.randrange(len(calls))
                got = outcome(vell, calls[i])
                if got != expected[i]:
                    mismatches.append((calls[i][0], calls[i][2], calls[i][1][:1], got, expected[i]))
        except BaseException as error:  # the fault exception derives from BaseException
            faults.append(repr(error))

    threads = [threading.Thread(target=worker, args=(seed,)) for seed in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert faults == []
    assert mismatches[:3] == []


# Run in a fresh interpreter, where nothing is built yet: every thread's first
# call lands on the one-time initialisers at the same moment. It prints the
# results so that the parent compares them with its own.
FRESH = r"""
import json, sys, threading
sys.path.insert(0, sys.argv[1])
import _vell
assert _vell.__file__ == sys.argv[2], _vell.__file__
calls = json.loads(sys.stdin.read())
start = threading.Barrier(len(calls))
results = [None] * len(calls)

def run(i):
    name, args, kwargs = calls[i]
    start.wait()
    try:
        results[i] = ["ok", getattr(_vell, name)(*args, **kwargs)]
    except Exception as error:
        results[i] = ["raised", type(error).__name__, str(error)]

threads = [threading.Thread(target=run, args=(i,)) for i in range(len(calls))]
for t in threads: t.start()
for t in threads: t.join()
print(json.dumps(results))
"""


def test_first_calls_race_on_initialisation(vell):
    page = (ROOT / "examples" / "todo.vell").read_text(encoding="utf-8")
    backends = working_backends(vell)
    # Each of the process-wide values has a first user among these: the
    # vocabulary (check at either level, registry) and, with compile, the
    # code generators' copy of it and the theme.
    firsts = [
        ["check", [page], {"level": "app"}],
        ["check", [page], {"level": "core"}],
        ["registry", [["btn", "list"]], {}],
        ["registry", [], {}],
    ]
    firsts += [["compile", [page], {"backend": b, "level": "app"}] for b in backends]
    calls = (firsts * (2 * THREADS // len(firsts) + 1))[: max(2 * THREADS, len(firsts))]
    expected = [list(outcome(vell, (n, tuple(a), k))) for n, a, k in calls]
    module = Path(vell.__file__).resolve()
    for _ in range(4):
        run = subprocess.run(
            [sys.executable, "-I", "-c", FRESH, str(module.parent), vell.__file__],
            input=json.dumps(calls), capture_output=True, text=True, timeout=120)
        assert run.returncode == 0, run.stderr[-3000:]
        assert json.loads(run.stdout) == expected
