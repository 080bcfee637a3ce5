"""format() and canonical(): argument handling, and the properties that hold
for every source: both forms print unchanged a second time, and for a source
the lexer finds nothing in, formatting changes no meaning."""

import json

import pytest

from conftest import ROOT

LEXER_CODES = {"VELL0001", "VELL0002", "VELL0003", "VELL0004"}
# The sibling-indentation warning is what formatting exists to mend.
MENDED_BY_FORMATTING = {"VELL0010"}

# Sources written to reach the formatter's harder paths: blocks and content
# with uneven indentation, comments between block lines, lines indented under
# nothing, mutation rows, strings that must keep their quotes.
SOURCES = [
    "",
    "\n\n  \n",
    "card\n\tbtn   Save\n",
    "card\n\tbtn   \"Save\n",
    "page A\n// c\n\n\n  // d\ncard\n  p Hi\n// end",
    "type \"A\" {a}\np {x}\n",
    "js\n  a\n// c\n  b\n",
    "card\n  js\n    x = 1\n  // c\n    y = \"\n  p\n",
    "js\n    a\n  b\n    c\n",
    "raw html\n      <i>\n  <b>\n    <u>\n",
    "faq\n    a | b\n  c | d\n      e\n",
    "tier Pro\n    a\n  b\n      c\n",
    "faq\n    a\n  js\n   }\n",
    "js\n    a\n// c\n  js\n   }\n",
    "   card\n     p\n  q\npage A\n",
    "  x\ndata r GET /a\n",
    "data r GET /a\n  add POST /x {a} optimistic:prepend\n  save PUT /y/{id}\n  \"odd\" POST /z\n",
    "data r GET /a\n  add POST optimistic {a} : x /y\n  drop DELETE /q\n",
    "btn \"a\u0001b\" \"a\u007fb\" \"x\"=1 \"\" \"primary\" \"Go\"\n",
    "card http : //x.org\nstate u = http : //y.org\n",
    "page P\nstate n = 0\non mount >n = 1\nbtn Add primary > n = n + 1\ntext {n}   items\n",
]


def corpus():
    pages = []
    for folder in ("examples", "fuzz/seeds", "tests/fixtures", "tests/html/corpus", "fuzz/regressions"):
        directory = ROOT / folder
        if directory.is_dir():
            pages += [(p.relative_to(ROOT).as_posix(), p.read_bytes().decode("utf-8", "replace"))
                      for p in sorted(directory.rglob("*.vell"))]
    return pages + [(f"inline-{i}", s) for i, s in enumerate(SOURCES)]


CORPUS = corpus()


def meaning(vell, source):
    diagnostics = json.loads(vell.check(source))
    codes = [(d["code"], d["message"]) for d in diagnostics if d["code"] not in MENDED_BY_FORMATTING]
    files = json.loads(vell.compile(source, backend="html"))["files"]
    return codes, files


@pytest.mark.parametrize("name,source", CORPUS, ids=[name for name, _ in CORPUS])
def test_both_forms_are_idempotent(vell, name, source):
    for form in (vell.format, vell.canonical):
        once = form(source)
        assert form(once) == once


@pytest.mark.parametrize("name,source", CORPUS, ids=[name for name, _ in CORPUS])
def test_formatting_keeps_the_meaning(vell, name, source):
    if any(d["code"] in LEXER_CODES for d in json.loads(vell.check(source))):
        pytest.skip("the lexer reports findings")
    assert meaning(vell, vell.format(source)) == meaning(vell, source)


def test_results_and_argument_handling(vell):
    assert vell.format("card\n  btn \"Save\n") == "card\n  btn \"Save\n"
    assert vell.canonical(source="btn \"Save\"") == "btn Save\n"
    assert vell.format("card   sm") == "card sm\n"
    for form in (vell.format, vell.canonical):
        name = form.__name__
        with pytest.raises(TypeError, match=rf"^{name}\(\) missing 1 required positional argument: 'source'$"):
            form()
        with pytest.raises(TypeError, match=rf"^{name}\(\) takes 1 positional arguments but 2 were given$"):
            form("a", "b")
        with pytest.raises(TypeError, match=rf"^{name}\(\) got an unexpected keyword argument 'level'$"):
            form("a", level="app")
        with pytest.raises(TypeError, match=r"^'None' is not an instance of 'str'$") as raised:
            form(None)
        assert raised.value.__notes__ == ["while processing 'source'"]
        with pytest.raises(UnicodeEncodeError):
            form("\ud800")
