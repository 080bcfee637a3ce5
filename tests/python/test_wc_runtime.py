"""The JavaScript fetch and cache runtime that web-component modules carry,
run under Node with fetch and the timer stubbed."""

import shutil
import subprocess

import pytest

from conftest import ROOT

RUNTIME = ROOT / "src" / "codegen" / "runtime"


@pytest.mark.skipif(shutil.which("node") is None, reason="needs node")
def test_runtime_behaves():
    run = subprocess.run(
        ["node", str(ROOT / "tests" / "wc" / "runtime_check.mjs"), str(RUNTIME / "retrying.js"),
         str(RUNTIME / "cache.js")],
        capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "runtime ok"


def test_module_carries_the_runtime_once(vell):
    import json
    page = "type T {id}\ndata a: T[] GET /a\ndata b: T[] GET /b\nlist a\n  p {id}\nlist b\n  p {id}\n"
    text = json.loads(vell.compile(page, "wc"))["files"][0]["contents"]
    for name in ((RUNTIME / "retrying.js").read_text(), (RUNTIME / "cache.js").read_text()):
        assert text.count(name) == 1
