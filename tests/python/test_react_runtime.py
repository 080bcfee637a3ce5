"""The fetch and cache runtime of a React component, run under Node against a
stubbed fetch. The tools come from the repository's node_modules
(scripts/install-html-tools.sh); a missing tool fails, so that a green run
means the component really ran."""

import json
import os
import shutil
import subprocess
from pathlib import Path

from conftest import ROOT

PAGE = "page Rows\ntype Row {id, title}\ndata rows: Row[] GET /api/rows\nlist rows\n  text {title}\n"


def _typescript():
    for base in (os.environ.get("VELL_NODE_MODULES"), ROOT / "node_modules"):
        if base and (Path(base) / "typescript" / "package.json").exists():
            return Path(base)
    return None


def _tools(*names):
    base = _typescript()
    missing = [] if shutil.which("node") else ["node"]
    missing += [f"node_modules/{n}" for n in names if not (base and (base / n / "package.json").exists())]
    assert not missing, f"missing {', '.join(missing)}: run scripts/install-html-tools.sh"
    return base


def test_runtime_behaves(vell, tmp_path):
    modules = _tools("typescript")
    out = json.loads(vell.compile(PAGE, "react"))
    tsx = tmp_path / out["files"][0]["path"]
    tsx.write_text(out["files"][0]["contents"])
    run = subprocess.run(
        ["node", str(ROOT / "tests" / "react" / "runtime_check.mjs"), str(tsx), str(modules)],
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


def test_component_loads_filters_and_rolls_back(vell, tmp_path):
    modules = _tools("typescript", "react", "react-dom", "happy-dom")
    out = json.loads(vell.compile(TODOS, "react"))
    tsx = tmp_path / out["files"][0]["path"]
    tsx.write_text(out["files"][0]["contents"])
    run = subprocess.run(
        ["node", str(ROOT / "tests" / "react" / "mount_check.mjs"), str(tsx), str(modules)],
        capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr + run.stdout
    assert run.stdout.strip() == "mount ok"
