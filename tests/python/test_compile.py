"""`compile`, `stylesheet` and `spec` through the module."""

import json

import pytest

from conftest import ROOT

CLEAN = 'page Hello\n\nsection Welcome\n  p Hi there.\n  btn Save primary >save\n'


def test_clean_page_gives_one_file_named_after_the_page(vell):
    text = vell.compile('page "My app"\n\np Hello\n', backend="html")
    assert text.startswith('{"diagnostics":[],"files":[{"contents":"')
    result = json.loads(text)
    (file,) = result["files"]
    assert list(file) == ["contents", "path"]
    assert file["path"] == "MyApp.html"
    assert ">Hello</p>" in file["contents"]


def test_an_error_writes_no_file_but_every_diagnostic(vell):
    result = json.loads(vell.compile("btn\n", backend="html"))
    assert result["files"] == []
    assert [d["code"] for d in result["diagnostics"]] == ["VELL0041", "VELL0050"]
    assert [d["severity"] for d in result["diagnostics"]] == ["warning", "error"]


def test_core_level_refuses_app_constructs_so_nothing_is_emitted(vell):
    source = "page P\nstate n=0\np {n}\n"
    assert json.loads(vell.compile(source, backend="html"))["files"]
    result = json.loads(vell.compile(source, backend="html", level="core"))
    assert result["files"] == []
    assert "VELL0091" in [d["code"] for d in result["diagnostics"]]


def test_the_backend_warnings_follow_the_analysis(vell):
    source = "state n=0\np {n}\n"
    codes = [d["code"] for d in json.loads(vell.compile(source, backend="html"))["diagnostics"]]
    assert codes[0] == "VELL0041"
    assert "VELL0030" in codes[1:]


@pytest.mark.parametrize("lines", [10, 4000, 12000, 40000])
def test_a_result_of_any_length_is_its_own_canonical_json(vell, lines):
    # Long results are handed over another way than short ones; either way
    # the text must be what Python's own writer makes of its value, with
    # one-, two-, three- and four-byte characters where the pieces meet.
    body = "".join(f'card "Card {i}"\n  p é — … 😀 "q" \\ {"x" * (i % 23)}\n' for i in range(lines))
    text = vell.compile("page Long\n" + body, backend="html")
    value = json.loads(text)
    assert value["files"]
    assert json.dumps(value, ensure_ascii=False, separators=(",", ":"), sort_keys=True) == text
    if lines >= 12000:
        assert len(text.encode()) > 1 << 20
    if lines == 40000:  # past several of the pages let go while it is read
        assert len(text.encode()) > 8 << 20


@pytest.mark.parametrize("backend", ["html", "html-cdn", "html-bare", "html-fragment"])
def test_every_html_variant_compiles_the_example(vell, backend):
    source = (ROOT / "examples" / "todo.vell").read_text(encoding="utf-8")
    result = json.loads(vell.compile(source, backend=backend))
    assert [f["path"] for f in result["files"]] == ["Todo.html"]
    assert all(d["severity"] != "error" for d in result["diagnostics"])


@pytest.mark.parametrize(
    "kwargs, text",
    [
        ({"backend": "HTML"},
         'unknown backend "HTML": expected one of react, json, html, html-cdn, html-bare, html-fragment, '
         "svelte, wc, a2ui, mcp-ui"),
        ({"backend": "nope", "level": " app"},
         'unknown level " app": expected "core" (markup only — no state, data, actions or js) or "app" '
         "(the full vocabulary)"),
    ],
)
def test_bad_values_raise_value_error_level_first(vell, kwargs, text):
    with pytest.raises(ValueError) as caught:
        vell.compile(CLEAN, **kwargs)
    assert str(caught.value) == text


def test_stylesheet_is_the_builtin_theme_css(vell):
    css = (ROOT / "src" / "codegen" / "themes" / "tailwind.css").read_text(encoding="utf-8")
    assert vell.stylesheet() == css


def test_spec_is_the_language_guide(vell):
    text = vell.spec()
    assert len(text.encode("utf-8")) == 7845
    assert len(text) == 7785
    assert text.count("\n") == 200


def _corpus_pages():
    pages = sorted((ROOT / "tests" / "html" / "corpus").glob("*.vell"))
    pages += sorted((ROOT / "tests" / "html" / "hostile").glob("*.vell"))
    pages += sorted((ROOT / "tests" / "fixtures").glob("*/page.vell"))
    pages += sorted((ROOT / "examples").glob("*.vell"))
    return pages


@pytest.mark.parametrize("level", ["app", "core"])
def test_every_backend_compiles_every_corpus_page(vell, level):
    # One file exactly when the analysis found no Error, none otherwise, for
    # every name the module lists; the sanitizer build runs this too.
    pages = _corpus_pages()
    assert pages
    for page in pages:
        source = page.read_text(encoding="utf-8")
        for backend in vell.backends():
            result = json.loads(vell.compile(source, backend, level))
            errors = [d for d in result["diagnostics"] if d["severity"] == "error"]
            assert len(result["files"]) == (0 if errors else 1), (page.name, backend, level)
