"""The fetch and cache runtime of a React component, run under Node against a
stubbed fetch (needs Node and the TypeScript compiler in node_modules)."""

import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import ROOT

PAGE = "page Rows\ntype Row {id, title}\ndata rows: Row[] GET /api/rows\nlist rows\n  text {title}\n"


def _typescript():
    for base in (os.environ.get("VELL_NODE_MODULES"), ROOT / "node_modules"):
        if base and (Path(base) / "typescript" / "package.json").exists():
            return Path(base)
    return None


@pytest.mark.skipif(shutil.which("node") is None or _typescript() is None,
                    reason="needs node and the typescript package")
def test_runtime_behaves(vell, tmp_path):
    out = json.loads(vell.compile(PAGE, "react"))
    tsx = tmp_path / out["files"][0]["path"]
    tsx.write_text(out["files"][0]["contents"])
    run = subprocess.run(
        ["node", str(ROOT / "tests" / "react" / "runtime_check.mjs"), str(tsx), str(_typescript())],
        capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "runtime ok"


TODOS = """page Todos
type Todo {id, title, done: bool}
state draft=""
state filter=all|open|done
data todos: Todo[] GET /api/todos
  add POST /api/todos {title} optimistic:prepend
  remove DELETE /api/todos/{id} optimistic

card "Tasks"
  form >todos.add{title: draft}
    input draft | New task
    btn Add primary busy="Adding…"
  tabs filter
  list todos where={filter}
    text {title}
    btn Remove >todos.remove
    empty Nothing yet
"""


def _packages(*names):
    base = _typescript()
    return base if base and all((base / n / "package.json").exists() for n in names) else None


@pytest.mark.skipif(shutil.which("node") is None or
                    _packages("react", "react-dom", "happy-dom") is None,
                    reason="needs node, typescript, react, react-dom and happy-dom")
def test_component_loads_filters_and_rolls_back(vell, tmp_path):
    out = json.loads(vell.compile(TODOS, "react"))
    tsx = tmp_path / out["files"][0]["path"]
    tsx.write_text(out["files"][0]["contents"])
    run = subprocess.run(
        ["node", str(ROOT / "tests" / "react" / "mount_check.mjs"), str(tsx), str(_typescript())],
        capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr + run.stdout
    assert run.stdout.strip() == "mount ok"
