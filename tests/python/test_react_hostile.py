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
