"""The policy `capabilities` gives is true: every page of the HTML corpus
loads under it in headless Chromium with nothing it needs blocked, and
script planted into a page is blocked by it. Needs the tools of
scripts/install-html-tools.sh; a missing tool fails these tests."""

import json
import re
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "html"))
import harness  # noqa: E402

import _vell  # noqa: E402

VARIANTS = ("html", "html-cdn")


@pytest.fixture(scope="module")
def vell():
    missing = [tool for tool in harness.missing_tools() if tool in ("chromium", "openssl")]
    assert not missing, f"missing {', '.join(missing)}: run scripts/install-html-tools.sh"
    return _vell


def cdn_host(vell) -> str:
    """The host the html-cdn page loads its script from, read off a page."""
    page = json.loads(vell.compile("page P\np A\n", "html-cdn"))["files"][0]["contents"]
    (host,) = re.findall(r'<script src="https://([A-Za-z0-9.-]+)/?[^"]*"></script>', page)
    return host


def policy_of(vell, source: str, backend: str) -> str:
    return json.loads(vell.capabilities(source, backend))["csp"]


def named(page: harness.Page) -> str:
    return f"{page.source.stem}.{page.backend}"


def test_every_corpus_page_loads_under_its_own_policy(vell):
    sources = harness.documents(harness.CORPUS)
    pages = harness.compile_pages(vell, sources, "app", VARIANTS)
    served = {named(p): (p.contents, policy_of(vell, p.source.read_text(encoding="utf-8"), p.backend)) for p in pages}
    runs = harness.load_under_policy(served, cdn_host(vell))

    blocked = {name: run.reports for name, run in runs.items() if run.reports}
    assert not blocked, "the policy blocks what the page needs:\n" + "\n".join(
        f"{name}: {harness.violation_text(r)}" for name, reports in sorted(blocked.items()) for r in reports)
    # The CDN page's own script ran and the styles it wrote took effect.
    unstyled = [name for name, run in runs.items()
                if name.endswith(".html-cdn") and not re.search(r'<html[^>]* data-cdn-styled="yes"', run.dom)]
    assert not unstyled, f"the CDN script did not style: {unstyled}"


# Planted after the page's own markup: an inline script and an event
# handler, each of which marks the document if it runs.
PLANTED = (
    "<script>document.documentElement.setAttribute('data-planted', 'script')</script>\n"
    "<img src=\"data:,\" alt=\"\" onerror=\"document.documentElement.setAttribute('data-planted', 'handler')\">\n"
)


def test_planted_script_is_blocked_on_hostile_pages(vell):
    pages = harness.compile_pages(vell, harness.documents(harness.HOSTILE), "core", VARIANTS)
    served = {}
    for page in pages:
        assert "</body>" in page.contents, page.label
        markup = page.contents.replace("</body>", PLANTED + "</body>", 1)
        served[named(page)] = (markup, policy_of(vell, page.source.read_text(encoding="utf-8"), page.backend))
    runs = harness.load_under_policy(served, cdn_host(vell))

    ran = sorted(name for name, run in runs.items() if re.search(r"<html[^>]* data-planted=", run.dom))
    assert not ran, f"planted script ran under the policy: {ran}"
    for name, run in runs.items():
        directives = {r.get("effective-directive") for r in run.reports}
        assert {"script-src-elem", "script-src-attr"} <= directives, f"{name}: {directives}"
