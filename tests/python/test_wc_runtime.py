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


TODOS = """page Todos
type Todo {id, title, done: bool}
type Tag {name}
state filter=all|open|done
state q=""
data todos: Todo[] GET /api/todos
  remove DELETE /api/todos/{id} optimistic
data tags: Tag[] GET /api/tags
  drop DELETE /api/tags/{name}
tabs filter
list todos where={filter}
  text {title}
  btn Remove >todos.remove
  empty Nothing yet
list tags
  text {name}
  btn Drop >tags.drop
input q | Search
btn Clear >q = ""
"""


@pytest.mark.skipif(shutil.which("node") is None or not (ROOT / "node_modules" / "happy-dom").is_dir(),
                    reason="needs node and happy-dom")
def test_element_loads_filters_and_acts_on_the_right_row(vell, tmp_path):
    import json
    out = json.loads(vell.compile(TODOS, "wc"))
    assert not out["diagnostics"], out["diagnostics"]
    module = tmp_path / out["files"][0]["path"]
    module.write_text(out["files"][0]["contents"])
    run = subprocess.run(
        ["node", str(ROOT / "tests" / "wc" / "mount_check.mjs"), str(module), str(ROOT / "node_modules")],
        capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr + run.stdout
    assert run.stdout.strip() == "mount ok"
