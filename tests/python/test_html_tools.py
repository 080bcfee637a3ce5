"""The HTML backend's pages against real tools: the W3C Nu HTML checker and
headless Chromium. scripts/install-html-tools.sh installs both; a missing
tool fails these tests rather than skipping them, so that a green run
always means the pages were checked."""

import json
import re
import sys
import tempfile
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "html"))
import harness  # noqa: E402

# conftest has put the module under test first on the path.
import _vell  # noqa: E402


@pytest.fixture(scope="module")
def tools():
    if "compile" not in _vell.__all__:
        pytest.skip("_vell has no compile() yet, so there are no pages to check")
    missing = harness.missing_tools()
    assert not missing, f"missing {', '.join(missing)}: run scripts/install-html-tools.sh"
    return _vell


@pytest.fixture(scope="module")
def corpus_pages(tools):
    # Every page at app, and the pages written for core at core as well.
    return harness.compile_pages(tools, harness.documents(harness.CORPUS), "app") + harness.compile_pages(
        tools, harness.core_documents(harness.CORPUS), "core"
    )


@pytest.fixture(scope="module")
def hostile_pages(tools):
    return harness.compile_pages(tools, harness.documents(harness.HOSTILE), "core")


def test_corpus_is_clean_vell_and_covers_the_vocabulary(tools):
    used = set()
    for source in harness.documents(harness.CORPUS):
        text = source.read_text(encoding="utf-8")
        errors = harness.errors_of(json.loads(tools.check(text, "app")))
        assert not errors, f"{source.name}: {harness.describe(errors)}"
        used.update(re.findall(r"^ *([a-z][a-z0-9]*)\b", text, re.MULTILINE))
    tags = {line.split(" ", 1)[0] for line in tools.registry().splitlines()}
    assert len(tags) == 49
    assert not tags - used, f"the corpus never uses {sorted(tags - used)}"


def test_every_page_passes_the_nu_checker(corpus_pages):
    with tempfile.TemporaryDirectory(prefix="vell-nu-") as tmp:
        written = harness.write_pages(corpus_pages, Path(tmp))
        messages = harness.nu_check(sorted(written))
    if messages:
        pytest.fail("the Nu checker rejects:\n" + harness.nu_report(messages, written), pytrace=False)


# Markup the harness itself puts into a clean page, each of which must be
# caught: if one is not, a clean hostile page proves nothing.
CONTROLS = {
    "inline-script": "<script>alert(1)</script>",
    "image-onerror": '<img src="x" onerror="alert(1)" alt="">',
    "svg-onload": "<svg onload=alert(1)></svg>",
    "fetch": "<script>fetch('/x')</script>",
    "silent-script": "<script>var quiet = 1</script>",
    "javascript-address": '<a href=" JavaScript:alert(1)">x</a>',
}


def test_hostile_pages_run_no_script(hostile_pages, corpus_pages):
    pages = {p.name: harness.without_cdn_script(p) for p in hostile_pages}
    # The controls stand on a real page, which itself must stay clean.
    clean_html = harness.standalone(next(p for p in corpus_pages if p.backend == "html"))
    assert "</main>" in clean_html
    pages["baseline"] = clean_html
    for name, markup in CONTROLS.items():
        pages[f"control.{name}"] = clean_html.replace("</main>", markup + "\n</main>", 1)
    hits = harness.probe_all(pages)

    undetected = [name for name in CONTROLS if not hits[f"control.{name}"]]
    assert not undetected, f"the probe misses its own controls: {undetected}"
    ran = {name: found for name, found in hits.items() if found and not name.startswith("control.")}
    if ran:
        pytest.fail("script ran or was planted:\n" + "\n".join(f"{n}: {f}" for n, f in sorted(ran.items())), pytrace=False)


@pytest.mark.parametrize("scheme", harness.SCHEMES)
def test_every_page_passes_axe_core(corpus_pages, scheme):
    # No serious or critical violation in either colour scheme: the inline
    # stylesheet answers prefers-color-scheme, so each is its own page.
    pages = {p.name: harness.without_cdn_script(p) for p in corpus_pages}
    found = {name: v for name, v in harness.axe_all(pages, scheme).items() if v}
    if found:
        pytest.fail("axe-core finds:\n" + harness.axe_report(found, scheme), pytrace=False)
