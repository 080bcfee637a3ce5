"""Compiles a corpus through a backend and checks the files with the real
tools of the backend's ecosystem, pinned by the repository's
package-lock.json and installed into its node_modules by
scripts/install-html-tools.sh.

Each check is a small Node script beside this file that takes a folder and
prints {"<file>": ["problem", ...]}:

- check_tsx.mjs: `tsc --strict --noEmit` with `jsx: react-jsx` over every
  .ts/.tsx file, against the pinned React types;
- check_svelte.mjs: Svelte 5 compiles every .svelte file for client and
  server, `svelte/server` renders it (the body goes to <file>.html), and
  the client build is mounted in happy-dom with `fetch` stubbed and its
  first control clicked (the markup goes to <file>.client.html);
- check_wc.mjs: every .js/.mjs module in a happy-dom window: define,
  connect, render, click (the rendered markup goes to <file>.html);
- check_page.mjs: every .html file parsed by happy-dom, listing whatever
  could run script;
- check_react.mjs: every .tsx component transpiled, rendered to static
  markup with `react-dom/server` (<file>.html) and mounted under strict
  mode in happy-dom with `fetch` stubbed, its first control clicked
  (<file>.mounted.html).

A backend joins by adding a Target to TARGETS (react, svelte and wc are
there already); the tests (tests/python/test_ecosystem.py) skip it until
`compile` accepts its name, then compile the shared corpus at level app
and the hostile corpus at level core through it. A corpus of its own is a
folder of .vell documents named in `corpora`, e.g.
`corpora=(HTML_CORPUS, HERE / "corpus" / "react")`; a problem the backend
is known to have is a pattern in `allowed`. tests/ecosystem/controls holds
a good and a bad sample per check, which prove the check can fail.
"""

from __future__ import annotations

import contextlib
import json
import re
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(ROOT / "tests" / "html"))
import harness  # noqa: E402
from harness import CORPUS as HTML_CORPUS, HOSTILE, compiles  # noqa: E402

NODE_MODULES = ROOT / "node_modules"
# Application pages for the script backends: resources with every mutation
# form, effects, every action form and every repeater form.
REACT_CORPUS = HERE / "corpus" / "react"
CONTROLS = HERE / "controls"

CHECKS = {
    "tsx": "check_tsx.mjs",
    "svelte": "check_svelte.mjs",
    "wc": "check_wc.mjs",
    "page": "check_page.mjs",
    "react": "check_react.mjs",
}
# What each check needs from node_modules.
PACKAGES = {
    "tsx": ["typescript", "react", "react-dom", "@types/react", "@types/react-dom"],
    "svelte": ["svelte"],
    "wc": ["happy-dom"],
    "page": ["happy-dom"],
    "react": ["typescript", "react", "react-dom", "happy-dom"],
}


@dataclass(frozen=True)
class Target:
    """A backend and the check its files go through."""

    backend: str
    check: str
    # Folders of .vell documents compiled at level app; the shared corpus
    # covers the whole vocabulary, a backend may add a folder of its own.
    corpora: tuple[Path, ...] = (HTML_CORPUS,)
    # Problems the check may report without failing, as regular
    # expressions matched against the whole of "<file>: <problem>", the
    # file relative to the work folder ("<document stem>/<file name>").
    allowed: tuple[str, ...] = ()
    # Whether the check leaves markup the backend rendered (<file>.html) that
    # the hostile corpus is then scanned in.
    renders: bool = False
    # Whether that rendered markup of the hostile corpus is also loaded, as
    # the body of a page, in headless Chromium, where no script may run.
    browser: bool = False

    @property
    def label(self) -> str:
        return f"{self.backend}:{self.check}"


TARGETS = [
    Target("html", "page"),
    # The Play CDN's script is the variant's point.
    Target("html-cdn", "page", allowed=(r'.*: script element: <script src="https://cdn\.tailwindcss\.com"></script>',)),
    Target("html-bare", "page"),
    Target("html-fragment", "page"),
    Target("react", "tsx", corpora=(HTML_CORPUS, REACT_CORPUS), allowed=(
        # The page's own `js` and `raw react` code, which no backend checks.
        r"escape-hatches/Report\.tsx: .*",
    )),
    Target("react", "react", corpora=(HTML_CORPUS, REACT_CORPUS), renders=True, browser=True, allowed=(
        # The page's own `raw react` block names a component it never imports.
        r"escape-hatches/Report\.tsx: thrown: ReferenceError: Chart is not defined",
    )),
    Target("svelte", "svelte", renders=True, browser=True, allowed=(
        # The page's own alt text calls its image a photo.
        r"profile/Profile\.svelte: (client|server) warning a11y_img_redundant_alt .*",
        # Pages with no element: the file is one comment, which the mount drops.
        r"empty-page/Blank\.svelte: the mount renders nothing",
        r"js-only/Script\.svelte: the mount renders nothing",
    )),
    Target("wc", "wc", renders=True, corpora=(HTML_CORPUS, HERE / "corpus" / "wc"), allowed=(
        # Pages with no element at all: an empty page, and one whose only
        # block is component code, which a class body cannot hold.
        r"empty-page/Blank\.js: <vell-blank> renders nothing",
        r"js-only/Script\.js: <vell-script> renders nothing",
    )),
]


def node() -> str | None:
    return shutil.which("node")


def missing_tools(check: str) -> list[str]:
    missing = [] if node() else ["node"]
    for package in PACKAGES[check]:
        if not (NODE_MODULES / package / "package.json").is_file():
            missing.append(f"node_modules/{package}")
    return missing


@contextlib.contextmanager
def work_folder(prefix: str):
    """A fresh folder inside the repository's git-ignored build/ folder:
    the checks resolve `react`, `svelte` and the rest from the files' own
    place, so the files must lie under the repository's node_modules."""
    parent = ROOT / "build" / "ecosystem"
    parent.mkdir(parents=True, exist_ok=True)
    folder = Path(tempfile.mkdtemp(prefix=prefix, dir=parent))
    try:
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def documents(folders) -> list[Path]:
    return sorted(path for folder in folders if folder.is_dir() for path in harness.documents(folder))


def compile_into(vell, backend: str, sources: list[Path], level: str, folder: Path) -> dict[str, Path]:
    """Writes each document's one file to <folder>/<document stem>/<path>
    and returns {relative file: document}. A document with an Error or not
    exactly one file fails here, before any tool runs."""
    written = {}
    for source in sources:
        result = json.loads(vell.compile(source.read_text(encoding="utf-8"), backend, level))
        errors = harness.errors_of(result["diagnostics"])
        if errors:
            raise AssertionError(f"{source.name} [{backend}] at {level}: {harness.describe(errors)}")
        if len(result["files"]) != 1:
            raise AssertionError(f"{source.name} [{backend}]: {len(result['files'])} files, expected 1")
        (file,) = result["files"]
        if not re.fullmatch(r"[A-Za-z0-9_.-]+", file["path"]):
            raise AssertionError(f"{source.name} [{backend}]: file name {file['path']!r}")
        target = folder / source.stem / file["path"]
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(file["contents"], encoding="utf-8")
        written[str(target.relative_to(folder))] = source
    return written


def run_check(check: str, folder: Path) -> dict[str, list[str]]:
    """The check's problems per file; a check that could not run raises."""
    run = subprocess.run(
        [node() or "node", "--no-warnings", str(HERE / CHECKS[check]), str(folder)],
        capture_output=True,
        text=True,
        timeout=600,
        cwd=ROOT,
    )
    if run.returncode not in (0, 1):
        raise RuntimeError(f"{CHECKS[check]} failed (exit {run.returncode}): {run.stderr[-2000:]}")
    # The report is the last line: a page's own code may print while it renders.
    lines = run.stdout.strip().splitlines()
    try:
        return json.loads(lines[-1] if lines else "")
    except json.JSONDecodeError:
        raise RuntimeError(f"{CHECKS[check]} gave no report: {run.stdout[-500:]} {run.stderr[-1500:]}")


def unexpected(problems: dict[str, list[str]], allowed=()) -> dict[str, list[str]]:
    """The problems no pattern of `allowed` matches, per file that has any."""
    patterns = [re.compile(p, re.DOTALL) for p in allowed]
    left = {}
    for file, listed in problems.items():
        kept = [p for p in listed if not any(pattern.fullmatch(f"{file}: {p}") for pattern in patterns)]
        if kept:
            left[file] = kept
    return left


def report(problems: dict[str, list[str]], written: dict[str, Path] | None = None) -> str:
    lines = []
    for file, listed in sorted(problems.items()):
        source = written.get(file) if written else None
        lines.append(f"{file}" + (f" (from {source.name})" if source else "") + ":")
        lines.extend("    " + p.replace("\n", "\n    ") for p in listed)
    return "\n".join(lines)


def rendered_pages(folder: Path) -> dict[str, str]:
    """The markup a check rendered (<file>.html), each as the body of a
    whole page, by a plain name made of its path."""
    pages = {}
    for path in sorted(folder.rglob("*.html")):
        name = re.sub(r"[^A-Za-z0-9._-]", "_", str(path.relative_to(folder)))
        pages[name] = page_around(path.read_text(encoding="utf-8"))
    return pages


def page_around(body: str) -> str:
    return ('<!doctype html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n<title>render</title>\n'
            f"</head>\n<body>\n{body}\n</body>\n</html>\n")
