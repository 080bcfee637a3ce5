"""The hostile pages at level core, compiled to React: no markup a document
wrote reaches the component as elements, and no event handler or inner HTML
is written for it."""

import json
import re
from pathlib import Path

import pytest

from conftest import ROOT

PAGES = sorted((ROOT / "tests" / "html" / "hostile").glob("*.vell"))
STRINGS = re.compile(r'"(?:[^"\\\n]|\\.)*"|`(?:[^`\\]|\\.)*`')
# What the backend writes for the builtin tags, and the static markup an
# inert `raw` block may hold.
ELEMENTS = set("""div p h1 h2 h3 span nav a button header aside hr li ul ol dl dt dd img form label
select option footer section progress input details summary table thead tbody tr th td em strong b i
code pre br small sup sub blockquote figure figcaption""".split())


@pytest.mark.parametrize("page", PAGES, ids=lambda p: p.stem)
def test_hostile_page_compiles_to_inert_react(vell, page):
    result = json.loads(vell.compile(page.read_text(), "react", "core"))
    assert result["files"], result["diagnostics"]
    code = STRINGS.sub('""', result["files"][0]["contents"])
    assert "dangerouslySetInnerHTML" not in code
    # Markup the document wrote stands as text (&lt;…), so every tag is one
    # the backend chose.
    for tag in re.findall(r"</?([A-Za-z][\w.:-]*)", code):
        assert tag in ELEMENTS or tag == "VellBoundary", tag
    # Braces outside string literals are JSX expressions the backend wrote:
    # each one opens with a generated form, never with document text.
    for expr in re.findall(r"\{([^{}\n]*)\}", code):
        assert not re.search(r"alert|document\.|window\.|eval|Function", expr), expr


def test_gap_warnings_are_whole_diagnostics(vell):
    source = "page G\nstate n=0\ntabs\nbtn Go >n += 1\n"
    result = json.loads(vell.compile(source, "react"))
    help_text = "tracked in ROADMAP.md Phase 3; the emitted file marks the gap with a TODO"
    assert result["diagnostics"] == [
        {"code": "VELL0030", "severity": "warning",
         "message": "`react` backend: does not yet lower `tabs` with no bound state",
         "help": help_text, "suggestion": None, "start": 17, "end": 21, "line": 3, "column": 1},
        {"code": "VELL0030", "severity": "warning",
         "message": "`react` backend: does not yet lower action `n += 1`",
         "help": help_text, "suggestion": None, "start": 22, "end": 36, "line": 4, "column": 1},
    ]
    assert "onClick" not in result["files"][0]["contents"]


def test_an_image_loads_at_core_only_from_the_web_or_an_image_data_url(vell):
    # As in the HTML backend; at level app the page's author is trusted.
    cases = {
        "javascript:alert(1)": None,
        " JaVa\tscript:alert(1)": None,
        "data:text/html,<script>alert(1)</script>": None,
        "/img/a.png": 'src="/img/a.png"',
        "https://cdn.example/a.png": 'src="https://cdn.example/a.png"',
        "data:image/png;base64,AAAA": 'src="data:image/png;base64,AAAA"',
    }
    for src, written in cases.items():
        source = f'page I\nimg src="{src}" alt="A"\n'
        core = json.loads(vell.compile(source, "react", "core"))
        img = re.search(r"<img [^\n]*/>", core["files"][0]["contents"]).group(0)
        gaps = [d["message"] for d in core["diagnostics"] if "`img` source" in d["message"]]
        if written:
            assert written in img and not gaps, (src, img, gaps)
        else:
            assert "src=" not in img, (src, img)
            assert len(gaps) == 1 and gaps[0].startswith("`react` backend: the `img` source with the scheme `"), gaps
        app = json.loads(vell.compile(source, "react", "app"))
        assert "src=" in re.search(r"<img [^\n]*/>", app["files"][0]["contents"]).group(0)
