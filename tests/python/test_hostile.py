"""Hostile pages: each shape that once took the process, or memory and time
out of all proportion to its size, comes back with a bounded answer."""

import json
import os
import subprocess
import sys
import threading
from pathlib import Path

import pytest

# A quarter of a megabyte, which the sanitizer build's larger frames need
# four times of.
SMALL_STACK = 256 * 1024 * (4 if "asan" in os.environ.get("LD_PRELOAD", "") else 1)


def on_small_stack(call):
    """Runs `call` on a thread with a small stack; its result or exception
    comes back here. A recursion per level of the input kills the process."""
    result = {}

    def run():
        try:
            result["value"] = call()
        except BaseException as error:  # noqa: BLE001 - handed back to the test
            result["error"] = error

    previous = threading.stack_size(SMALL_STACK)
    try:
        thread = threading.Thread(target=run)
        thread.start()
        thread.join()
    finally:
        threading.stack_size(previous)
    if "error" in result:
        raise result["error"]
    return result["value"]


def deep_lines():
    lines, size, i = ["page P"], 0, 0
    while size < 1 << 20:
        lines.append(" " * i + "col")
        size += i + 4
        i += 1
    return "\n".join(lines) + "\n"


def slot_frames():
    body = "".join("  " * i + "col\n" for i in range(1, 101)) + "  " * 101 + "slot\n"
    return "page P\ndef frame\n" + body + "".join("  " * i + "frame\n" for i in range(33))


@pytest.mark.parametrize("source", [
    pytest.param(deep_lines(), id="a megabyte of ever deeper lines"),
    pytest.param(slot_frames(), id="a deep slot body called 32 deep"),
    pytest.param("page P\nmetric {" + "(" * 250 + "}\n", id="250 open parentheses"),
    pytest.param("page P\nstate a=0\np {" + "!(" * 64 + "a" + ")" * 64 + "}\n", id="the deepest expression"),
    # Each group climbs every precedence level before the next opens: the
    # parser's deepest stack, some 200 KB of the 256.
    pytest.param("page P\nstate a=0\np {" + "(a||a&&a==a+a*" * 42 + "a" + ")" * 42 + "}\n",
                 id="a precedence ladder in every group"),
])
def test_deep_shapes_need_only_a_small_stack(vell, source):
    found = on_small_stack(lambda: json.loads(vell.check(source)))
    assert isinstance(found, list)
    compiled = on_small_stack(lambda: json.loads(vell.compile(source, "html")))
    assert set(compiled) == {"diagnostics", "files"}


def reused_options():
    domain = "|".join(f"v{i}" for i in range(4000))
    return "page P\nstate f=" + domain + "\n" + "select f | F\n" * 4000


def repeated_value():
    return 'page P\nstate s="' + "x" * 16000 + '"\np ' + "{s}" * 16000


@pytest.mark.parametrize("source", [
    pytest.param(reused_options(), id="4000 selects over a 4000-member domain"),
    pytest.param(repeated_value(), id="a 16000-byte value in 16000 holes"),
])
@pytest.mark.parametrize("backend", ["html", "html-fragment"])
def test_output_past_its_budget_is_an_error_and_no_file(vell, source, backend):
    limit = 64 * len(source.encode()) + 16 * 1024 * 1024
    result = json.loads(vell.compile(source, backend))
    assert result["files"] == []
    assert result["diagnostics"][-1] == {
        "code": "VELL0030", "severity": "error",
        "message": f"`html` backend: the output would exceed {limit} bytes",
        "help": None, "suggestion": None, "start": 0, "end": 6, "line": 1, "column": 1,
    }


USES = 3000


def many_names(prefix, joiner, n=USES):
    return joiner.join(f"{prefix}{i}" for i in range(n))


# Each use of a large declaration whose finding quotes that declaration.
QUOTING = {
    "a comparison outside a long domain": (
        "page P\nstate f=" + many_names("v", "|") + "\n" + 'p {f == "zz"}\n' * USES, "VELL0080", "help"),
    "an assignment outside a long domain": (
        "page P\nstate f=" + many_names("v", "|") + "\n" + "btn Go >f=zz\n" * USES, "VELL0065", "help"),
    "a missing field of a wide row": (
        "page P\ntype T {" + many_names("f", ", ") + "}\ndata r:T[] GET /x\n" + "p {r.zz.count}\n" * USES,
        "VELL0065", "message"),
    "an open filter over many boolean fields": (
        "page P\ntype T {" + ", ".join(f"f{i}:bool" for i in range(USES)) + "}\ndata r:T[] GET /x\n"
        + "p {r.open.count}\n" * USES, "VELL0065", "message"),
    "a call of a def of many parameters": (
        "page P\ndef d " + many_names("p", " ") + "\n  p x\n" + "d a\n" * USES, "VELL0094", "help"),
    "a mutation of a long path": (
        "page P\ntype T {id}\ndata r:T[] GET /x\n  save PATCH /x/" + many_names("{p", "}/") + "}\n"
        + "btn Go >r.save\n" * USES, "VELL0101", "message"),
}


@pytest.mark.parametrize("source, code, key", [pytest.param(*shape, id=name) for name, shape in QUOTING.items()])
def test_a_declaration_quoted_at_each_use_is_cut(vell, source, code, key):
    # Quoted whole, each finding held a copy of the declaration: findings in
    # the square of the page.
    found = [d for d in json.loads(vell.check(source)) if d["code"] == code]
    assert len(found) == USES
    quoted = found[0][key]
    assert "…" in quoted
    assert 256 < len(quoted.encode()) < 512
    assert all(d[key] == quoted for d in found)


def test_a_short_declaration_is_quoted_whole(vell):
    found = json.loads(vell.check('page P\nstate f=a|b|c\np {f == "zz"}\n'))
    assert [d["help"] for d in found if d["code"] == "VELL0080"] == [
        "one of: a, b, c — a comparison outside the domain is dead code, not a type error"]


LINE_HOLES = 3000
ONE_LINE = {
    "text": "page P\nstate name=0\np " + "{nmae}" * LINE_HOLES + "\n",
    "attribute": 'page P\nstate name=0\ncard title="' + "{nmae}" * LINE_HOLES + '"\n  p x\n',
    "url": "page P\nstate name=0\ndata r GET /api/" + "{nmae}" * LINE_HOLES + "\n",
}


@pytest.mark.parametrize("source", [pytest.param(s, id=name) for name, s in ONE_LINE.items()])
def test_many_misspelt_references_on_one_line_copy_it_boundedly(vell, source):
    # Each finding's suggestion is the line with its name mended: one copy
    # of the line per reference made the findings the square of the line.
    found = [d for d in json.loads(vell.check(source)) if d["code"] == "VELL0033"]
    assert len(found) == LINE_HOLES
    line = next(line for line in source.split("\n") if "{nmae}" in line)
    assert found[0]["suggestion"] == line.replace("{nmae}", "{name}", 1)
    assert sum(len(d["suggestion"] or "") for d in found) <= len(line) + 4096
    assert all(d["help"] == "did you mean `name`?" for d in found)


def test_fix_mends_each_reference_of_a_long_line_in_its_rounds(vell):
    line = "p " + "x" * 5000 + " {nmae} {nmae} {nmae}"
    fixed = json.loads(vell.fix("page P\nstate name=0\n" + line + "\n"))
    assert fixed["codes"] == ["VELL0033"] * 3
    assert fixed["text"] == "page P\nstate name=0\n" + line.replace("nmae", "name") + "\n"


def doubling_leaf():
    return ("page P\ndef z\n  p " + "x" * 10000 + "\ndef a15\n  z\n  z\n"
            + "".join(f"def a{k}\n  a{k+1}\n  a{k+1}\n" for k in range(14, -1, -1)) + "a0\n")


def wide_leaf(levels=16):
    attrs = "".join(f" {{u{i}}}" for i in range(64))
    last = levels - 1
    return (f"page P\ndef z\n  p{attrs}\ndef a{last}\n  z\n  z\n"
            + "".join(f"def a{k}\n  a{k+1}\n  a{k+1}\n" for k in range(last - 1, -1, -1)) + "a0\n")


def test_expansion_past_its_budget_is_reported_once(vell):
    source = doubling_leaf()
    found = json.loads(vell.check(source))
    assert [d["message"] for d in found if d["code"] == "VELL0095"] == ["expansion of `a0` exceeds its budget"]
    result = json.loads(vell.compile(source, "html"))
    assert result["files"] == []


def test_findings_in_copies_of_a_body_come_once(vell):
    # 1,024 copies, well within the budget.
    found = json.loads(vell.check(wide_leaf(10)))
    undeclared = [d for d in found if d["code"] == "VELL0033"]
    assert len(undeclared) == 64
    assert len(found) < 100


def test_a_call_past_the_budget_is_refused_before_it_is_copied(vell):
    # 65,536 copies of the leaf: the call is refused whole, so no copy is checked.
    found = json.loads(vell.check(wide_leaf()))
    assert [(d["code"], d["message"], d["line"]) for d in found] == [
        ("VELL0095", "expansion of `a0` exceeds its budget", 52)]


class Endless:
    """A sequence that never ends, and counts how far it was read."""

    def __init__(self):
        self.read = 0

    def __len__(self):
        return 1

    def __getitem__(self, i):
        self.read += 1
        return "btn"


def test_registry_reads_no_more_tags_than_it_holds(vell):
    count = len(vell.registry().splitlines())
    endless = Endless()
    with pytest.raises(ValueError) as raised:
        vell.registry(endless)
    assert str(raised.value) == f"`tags` holds more than the {count} tags of the registry"
    assert endless.read == count + 1
    assert len(vell.registry(["btn"] * count).splitlines()) == count
    with pytest.raises(ValueError):
        vell.registry(["btn"] * (count + 1))


# A page held whole (a declaration after its trees), far larger once parsed
# than the address space left to the process.
OUT_OF_MEMORY = r"""
import resource, sys
sys.path.insert(0, sys.argv[1])
import _vell
source = "page P\nstate x=0\n" + "card {x}\n  p Some text {x}\n" * 1_000_000 + "state late=1\n"
_vell.check("page P\n")
with open("/proc/self/statm") as f:
    used = int(f.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (used + 64 * 1024 * 1024, resource.getrlimit(resource.RLIMIT_AS)[1]))
for call in (lambda: _vell.check(source), lambda: _vell.compile(source, "html")):
    try:
        call()
        print("no error")
    except Exception as error:
        print(type(error).__name__)
"""


# The memory limits are set in a child process of their own, which is given
# the folder of the module under test.
def run_with_module(vell, script):
    module_dir = str(Path(vell.__file__).resolve().parent)
    return subprocess.run([sys.executable, "-c", script, module_dir],
                          capture_output=True, text=True, timeout=300)


without_sanitizer = pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                                       reason="the sanitizer reserves more address space than any limit leaves")


@without_sanitizer
def test_running_out_of_memory_is_a_memory_error(vell):
    done = run_with_module(vell, OUT_OF_MEMORY)
    assert done.stdout.split() == ["MemoryError", "MemoryError"], done.stderr


# Every byte the allocator can hand out is taken before the call, so the
# call's first allocation fails, and so does anything the runtime would have
# to allocate to report it.
EXHAUSTED = r"""
import ctypes, resource, sys
sys.path.insert(0, sys.argv[1])
import _vell
libc = ctypes.CDLL(None)
libc.malloc.restype = ctypes.c_void_p
libc.malloc.argtypes = [ctypes.c_size_t]
libc.free.argtypes = [ctypes.c_void_p]
source = "page P\nstate x=0\n" + "card {x}\n  p Some text {x}\n" * 1000

def run():
    held = (ctypes.c_void_p * 1_000_000)()
    count, size, name = 0, 1 << 20, "no error"
    check, malloc, free = _vell.check, libc.malloc, libc.free
    while size >= 8 and count < len(held):
        block = malloc(size)
        if block:
            held[count] = block
            count += 1
        else:
            size //= 2
    try:
        check(source)
    except BaseException as error:
        name = type(error).__name__
    for i in range(count):
        free(held[i])
    return name

with open("/proc/self/statm") as f:
    used = int(f.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (used + 64 * 1024 * 1024, resource.getrlimit(resource.RLIMIT_AS)[1]))
print(run())
"""


@without_sanitizer
def test_a_first_error_with_no_memory_left_is_a_memory_error(vell):
    done = run_with_module(vell, EXHAUSTED)
    assert (done.returncode, done.stdout.split()) == (0, ["MemoryError"]), done.stderr


def test_react_output_past_its_budget_is_an_error_and_no_file(vell):
    source = reused_options()
    limit = 64 * len(source.encode()) + 16 * 1024 * 1024
    result = json.loads(vell.compile(source, "react"))
    assert result["files"] == []
    assert result["diagnostics"][-1]["message"] == (
        f"`react` backend: the output would exceed {limit} bytes")
    assert result["diagnostics"][-1]["severity"] == "error"


# The peak one call adds, less its result str, as a multiple of the source.
PEAK_BESIDE_STR = r"""
import sys
sys.path.insert(0, sys.argv[1])
import _vell
def high_water():
    with open("/proc/self/status") as status:
        return next(int(l.split()[1]) * 1024 for l in status if l.startswith("VmHWM:"))
source = SOURCE
_vell.check("page P\np a\n"); _vell.compile("page P\np a\n", "html")
with open("/proc/self/clear_refs", "w") as refs:
    refs.write("5")  # the high-water mark starts again from here
before = high_water()
result = CALL
print((high_water() - before - sys.getsizeof(result)) / len(source.encode()))
"""

MISSPELT_IDS = ('"page P\\n" + "".join(f"section #name{i}\\n  p x\\n" for i in range(N))'
                ' + "".join(f"link Go #nmae{i}\\n" for i in range(N))')
MISSPELT_TYPES = ('"page P\\n" + "".join(f"type Name{i} {{id}}\\n" for i in range(N))'
                  ' + "".join(f"data r{i}:Nmae{i}[] GET /api/r\\n" for i in range(N))'
                  ' + "".join(f"list r{i}\\n  text {{id}}\\n" for i in range(N))')
EARLY_PARSE_ERROR = ('"page P\\ncard\\n\\tp x\\n" + "".join(f"section #s{i}\\n  card \\"Card\\" | Hello\\n'
                     '    row\\n      btn Save primary\\n      link Next #s{i + 1}\\n" for i in range(N))')


@without_sanitizer
@pytest.mark.skipif(not Path("/proc/self/clear_refs").exists(), reason="needs Linux's peak memory reset")
@pytest.mark.parametrize("source, call, most", [
    # Every link is an Error only the page's end tells: the html written
    # while the page was read goes before the findings are made.
    pytest.param(MISSPELT_IDS.replace("N", "128_000"), '_vell.compile(source, "html")', 8,
                 id="compile, a missing id for every section"),
    # Two findings a line, made into a str of five times the source: the
    # findings are not joined into one more list, nor is the heap the str
    # is made through left to grow.
    pytest.param(MISSPELT_TYPES.replace("N", "256_000"), '_vell.compile(source, "html")', 8,
                 id="compile, a misspelt type for every resource"),
    # The parse's Error near the top is known before any html is written.
    pytest.param(EARLY_PARSE_ERROR.replace("N", "40_000"), '_vell.compile(source, "html")', 4,
                 id="compile, a parse Error on the third line"),
    # A token a word: the line's tokens are listed once, never grown past
    # their room into a second list beside the first.
    pytest.param('"page P\\np " + "a " * 200_000', "_vell.check(source)", 28,
                 id="check, a prose line of 200,000 words"),
    # An argument a word: made once, in the node's own list, not first in a
    # scratch list beside the tokens.
    pytest.param('"page P\\nlink " + "a " * 200_000', "_vell.check(source)", 44,
                 id="check, a line of 200,000 arguments"),
])
def test_the_peak_beside_the_result_stays_within_its_bound(vell, source, call, most):
    script = PEAK_BESIDE_STR.replace("SOURCE", source).replace("CALL", call)
    done = run_with_module(vell, script)
    assert done.returncode == 0, done.stderr
    assert float(done.stdout) <= most


# A digit run past the largest double reads as infinity; in a script the
# language's own name for it must stand there, never `inf`, which would be
# read as a variable and throw as the component starts.
TOO_LONG_NUMBER = "9" * 400


@pytest.mark.parametrize("backend, expected", [
    ("react", ["useState(Infinity);", "value={Infinity} max={Infinity}"]),
    ("svelte", ["$state(Infinity);", "value={Infinity} max={Infinity}"]),
    ("wc", ["a: Infinity,"]),
])
def test_a_number_past_a_double_is_infinity_in_script(vell, backend, expected):
    n = TOO_LONG_NUMBER
    source = f"page P\nstate a={n}\np {{a}}\nprogress P value={n} max={n}\n"
    contents = json.loads(vell.compile(source, backend))["files"][0]["contents"]
    for text in expected:
        assert text in contents
    script = contents.split("<template>")[0] if backend == "svelte" else contents
    assert "(inf)" not in script and " inf," not in script and "{inf}" not in script


def wide_row_page(n):
    """The bench's page of a row type of `n` fields and `n` rows' worth of
    the uses that each asked of the row's fields: a checkbox named by the
    row's `title`, a literal text with a hole, a checkbox saving the row's
    done field."""
    import importlib.util
    path = Path(__file__).resolve().parents[2] / "bench" / "hostile.py"
    spec = importlib.util.spec_from_file_location("hostile", path)
    hostile = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(hostile)
    return hostile.wide_row_uses(n)


@pytest.mark.parametrize("backend", ["react", "svelte"])
def test_row_field_questions_over_a_wide_row_type_are_answered_whole(vell, backend):
    # Past a few fields the answers come from the row's hashed field set
    # (a scan per use cost the product of uses and fields: the bench's
    # "wide row uses" row); what each use writes does not depend on the width.
    n = 300
    result = json.loads(vell.compile(wide_row_page(n), backend))
    assert not [d for d in result["diagnostics"] if d["severity"] == "error"]
    code = result["files"][0]["contents"]
    if backend == "react":
        assert code.count("aria-label={item.title}") == 2 * n
        assert code.count("(item, { fdone: !item.fdone })") == n
        assert "does not yet lower the hole" not in json.dumps(result["diagnostics"])
        assert f">a{n - 1} {{item.title}}<" in code
    else:
        assert code.count("{ fdone: !item.fdone }") == n


def test_tabs_over_many_states_find_their_options_by_the_state(vell):
    # Each `tabs` finds its state's options constant by the state's name (a
    # scan of those made before it cost their square: the bench's "many tabs"
    # row). A state's second `tabs` reuses its constant.
    n = 3_000
    source = ("page P\n" + "".join(f"state s{i:05}=a|b\ntabs s{i:05}\n" for i in range(n))
              + "tabs s00000\n")
    code = json.loads(vell.compile(source, "react"))["files"][0]["contents"]
    assert code.count('_OPTIONS = ["a", "b"] as const;') == n
    assert code.count("{S00000_OPTIONS.map((option) => (") == 2
    assert code.count(f"{{S{n - 1:05}_OPTIONS.map((option) => (") == 1
