"""Hostile pages: each shape that once took the process, or memory and time
out of all proportion to its size, comes back with a bounded answer."""

import json
import os
import threading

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
