"""Every input the fuzzers ever broke on (fuzz/regressions/) goes through the
same entry points again: it must give a well-formed result with every span
inside the source, and a printed form that prints unchanged once more.
fuzz/run.sh also replays them under the sanitizers, with the fuzzers'
per-input time limit, before each fuzzing run.
"""

import json

import pytest

from conftest import ROOT

INPUTS = sorted(p for p in (ROOT / "fuzz" / "regressions").glob("*") if p.is_file() and p.suffix != ".md")
BACKENDS = ["react", "json", "html", "html-cdn", "html-bare", "html-fragment", "svelte", "wc", "a2ui", "mcp-ui"]


def spans_inside(diagnostics, size):
    return all(0 <= d["start"] <= d["end"] <= size for d in diagnostics)


def as_fuzzed(data):
    """The texts the compile targets make of an input: the input, and for
    some longer ones (at least 2 KiB, last byte a multiple of 32) the input
    repeated, each copy followed by a line end, to at least 80 KiB."""
    texts = [data]
    if len(data) >= 2048 and data[-1] % 32 == 0:
        repeated = b""
        while len(repeated) < 80 * 1024:
            repeated += data + b"\n"
        texts.append(repeated)
    return texts


@pytest.mark.parametrize("path", INPUTS, ids=[p.name for p in INPUTS])
def test_fuzz_input_gives_a_result(vell, path):
    for data in as_fuzzed(path.read_bytes()):
        check_input(vell, data)


def check_input(vell, data):
    # The fuzzers feed raw bytes; a Python caller can only pass text, so
    # invalid UTF-8 arrives as replacement characters.
    source = data.decode("utf-8", "replace")
    size = len(source.encode())
    for level in ("app", "core"):
        diagnostics = json.loads(vell.check(source, level=level))
        assert spans_inside(diagnostics, size)
    if hasattr(vell, "compile"):
        # As the compile targets read it: core for an odd first byte.
        level = "core" if data[:1] and data[0] % 2 else "app"
        for backend in BACKENDS:
            result = json.loads(vell.compile(source, backend=backend, level=level))
            assert spans_inside(result["diagnostics"], size)
    if hasattr(vell, "capabilities"):
        for backend in ("html", "html-cdn"):
            result = json.loads(vell.capabilities(source, backend))
            assert result["csp"].count(";") == 7
    if hasattr(vell, "format"):
        # A printed form prints unchanged once more, as the format target asks.
        for printer in (vell.format, vell.canonical):
            printed = printer(source)
            assert printer(printed) == printed
    if hasattr(vell, "repair"):
        repaired = json.loads(vell.repair(source))
        before = sum(d["severity"] == "error" for d in json.loads(vell.check(source)))
        assert sum(d["severity"] == "error" for d in json.loads(vell.check(repaired["text"]))) <= before
