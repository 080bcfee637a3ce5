"""Every built backend's files through the real tools of its ecosystem
(tests/ecosystem/runner.py): the corpus at level app must pass its check,
and the hostile corpus at level core must compile, pass it too, and render
nothing that runs script. A backend `compile` does not accept yet is
skipped; a missing tool fails, so that a green run means the files were
checked (scripts/install-html-tools.sh installs the tools)."""

import shutil
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "ecosystem"))
import runner  # noqa: E402


def built(vell, target):
    if not runner.compiles(vell, target.backend):
        pytest.skip(f"`{target.backend}` does not compile yet")
    missing = runner.missing_tools(target.check)
    assert not missing, f"missing {', '.join(missing)}: run scripts/install-html-tools.sh"


@pytest.mark.parametrize("check", sorted(runner.CHECKS))
def test_each_check_passes_its_good_controls_and_catches_its_bad_ones(check):
    # If a check let a bad control through, a clean corpus would prove nothing.
    missing = runner.missing_tools(check)
    assert not missing, f"missing {', '.join(missing)}: run scripts/install-html-tools.sh"
    with runner.work_folder(f"control-{check}-") as folder:
        shutil.copytree(runner.CONTROLS / check, folder, dirs_exist_ok=True)
        problems = runner.run_check(check, folder)
    good = {f: p for f, p in problems.items() if f.startswith("good/")}
    bad = {f: p for f, p in problems.items() if f.startswith("bad/")}
    expected = {str(p.relative_to(runner.CONTROLS / check)) for p in (runner.CONTROLS / check).rglob("*") if p.is_file()}
    assert set(problems) == expected
    assert not any(good.values()), runner.report(good)
    assert all(bad.values()), f"let through: {[f for f, p in bad.items() if not p]}"


@pytest.mark.parametrize("target", runner.TARGETS, ids=lambda t: t.label)
def test_the_corpus_passes_the_backends_ecosystem_check(vell, target):
    built(vell, target)
    with runner.work_folder(f"{target.backend}-") as folder:
        written = runner.compile_into(vell, target.backend, runner.documents(target.corpora), "app", folder)
        problems = runner.unexpected(runner.run_check(target.check, folder), target.allowed)
    assert written
    if problems:
        pytest.fail(runner.report(problems, written), pytrace=False)


@pytest.mark.parametrize("target", runner.TARGETS, ids=lambda t: t.label)
def test_the_hostile_corpus_at_core_runs_no_script(vell, target):
    built(vell, target)
    with runner.work_folder(f"{target.backend}-hostile-") as folder:
        written = runner.compile_into(vell, target.backend, runner.documents([runner.HOSTILE]), "core", folder)
        problems = runner.unexpected(runner.run_check(target.check, folder), target.allowed)
        if target.renders:
            # What the component rendered, read by a second parser.
            problems.update(runner.unexpected(runner.run_check("page", folder)))
    if problems:
        pytest.fail(runner.report(problems, written), pytrace=False)


# What the probe must catch on a rendered body, so that a clean run means
# the pages were looked at.
PLANTED = '<img src="x" onerror="alert(1)" alt="">'


@pytest.mark.parametrize("target", [t for t in runner.TARGETS if t.browser], ids=lambda t: t.label)
def test_the_hostile_corpus_rendered_at_core_runs_no_script_in_chromium(vell, target):
    built(vell, target)
    missing = [m for m in runner.harness.missing_tools() if "chromium" in m]
    assert not missing, f"missing {', '.join(missing)}: run scripts/install-html-tools.sh"
    with runner.work_folder(f"{target.backend}-chromium-") as folder:
        runner.compile_into(vell, target.backend, runner.documents([runner.HOSTILE]), "core", folder)
        runner.run_check(target.check, folder)
        pages = runner.rendered_pages(folder)
    assert len(pages) >= len(runner.documents([runner.HOSTILE]))
    pages["planted"] = runner.page_around(PLANTED)
    hits = runner.harness.probe_all(pages)
    assert hits.pop("planted"), "the probe missed the planted handler"
    ran = {name: found for name, found in hits.items() if found}
    if ran:
        pytest.fail("script ran or was planted:\n" + "\n".join(f"{n}: {f}" for n, f in sorted(ran.items())),
                    pytrace=False)


TASKS = """page Tasks
type Task {id, title, done: bool}
state draft=""
state clicks=0
data tasks:Task[] GET /api/tasks
  add POST /api/tasks {title} optimistic:append
  drop DELETE /api/tasks/{id} optimistic
form >tasks.add{title: draft}; draft=""
  input draft | New task
  btn Add
btn More >clicks++
p Clicked {clicks}
p Rows {tasks.count}
list tasks
  text {title}
  btn Drop >tasks.drop
"""


def test_the_svelte_component_loads_acts_and_rolls_back_in_happy_dom(vell):
    # A load, an action, an optimistic add the server's row replaces, and an
    # optimistic delete the server refuses (tests/ecosystem/svelte_scenario.mjs).
    target = next(t for t in runner.TARGETS if t.backend == "svelte")
    built(vell, target)
    import json
    import subprocess
    out = json.loads(vell.compile(TASKS, "svelte"))
    assert not out["diagnostics"], out["diagnostics"]
    with runner.work_folder("svelte-scenario-") as folder:
        page = folder / out["files"][0]["path"]
        page.write_text(out["files"][0]["contents"], encoding="utf-8")
        run = subprocess.run(
            [runner.node() or "node", "--no-warnings", str(runner.HERE / "svelte_scenario.mjs"), str(page)],
            capture_output=True, text=True, timeout=120, cwd=runner.ROOT)
    assert run.returncode == 0, run.stderr + run.stdout
    assert run.stdout.strip().splitlines()[-1] == "mount ok"
