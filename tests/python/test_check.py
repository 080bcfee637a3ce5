"""`check`: the diagnostics JSON, the level rule and hostile sources."""

import json

import pytest

LEXER_CODES = {"VELL0001", "VELL0002", "VELL0003", "VELL0004"}
KEYS = ["code", "column", "end", "help", "line", "message", "severity", "start", "suggestion"]
LEVEL_TAIL = ': expected "core" (markup only — no state, data, actions or js) or "app" (the full vocabulary)'


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"), sort_keys=True)


def parsed(vell, source, **kwargs):
    """The result, after checking that it is the compact form with sorted keys."""
    text = vell.check(source, **kwargs)
    assert type(text) is str
    value = json.loads(text)
    assert compact(value) == text
    assert isinstance(value, list)
    size = len(source.encode())
    for d in value:
        assert list(d) == KEYS
        assert 0 <= d["start"] <= d["end"] <= size
        assert d["line"] >= 1 and d["column"] >= 1
        assert d["severity"] in ("error", "warning", "note")
    return value


def lexer_text(vell, source):
    """The lexer's diagnostics, written back exactly as the module writes them."""
    return "[" + ",".join(compact(d) for d in parsed(vell, source) if d["code"] in LEXER_CODES) + "]"


def test_clean_page_gives_an_empty_array(vell):
    assert vell.check("page Home\n") == "[]"
    assert vell.check("page Home\n", level="core") == "[]"


def test_tab_in_indentation_exact(vell):
    assert vell.check("page Home\ncard\n\tp Hi\n") == (
        '[{"code":"VELL0001","column":1,"end":16,"help":"VELL indentation is spaces only, 2 per level",'
        '"line":3,"message":"tabs are not allowed for indentation","severity":"error","start":15,'
        '"suggestion":"  "}]')


@pytest.mark.parametrize("source, expected", [
    # CR LF line ends: the offsets count the carriage returns.
    ("page Home\r\ncard\r\n\tp Hi\r\n",
     '[{"code":"VELL0001","column":1,"end":18,"help":"VELL indentation is spaces only, 2 per level",'
     '"line":3,"message":"tabs are not allowed for indentation","severity":"error","start":17,"suggestion":"  "}]'),
    # A space, a tab and a space: the tab is the second byte of the line.
    ("page Home\ncard\n \t p Hi\n",
     '[{"code":"VELL0001","column":2,"end":17,"help":"VELL indentation is spaces only, 2 per level",'
     '"line":3,"message":"tabs are not allowed for indentation","severity":"error","start":16,"suggestion":"  "}]'),
    ('page Home\np "Hi\n',
     '[{"code":"VELL0002","column":3,"end":15,"help":"add a closing `\\"`","line":2,'
     '"message":"unterminated string literal","severity":"error","start":12,"suggestion":null}]'),
    ("page Home\ncard {x\n",
     '[{"code":"VELL0003","column":6,"end":17,"help":"add a closing `}`","line":2,'
     '"message":"unterminated `{` group","severity":"error","start":15,"suggestion":null}]'),
    ("page Home\n}\n",
     '[{"code":"VELL0004","column":1,"end":11,"help":null,"line":2,'
     '"message":"unexpected character `}`","severity":"error","start":10,"suggestion":null}]'),
    # The offending character stands raw in the message and is escaped only by the JSON writer.
    ("page Home\ncard x\x1by\n",
     '[{"code":"VELL0004","column":7,"end":17,"help":null,"line":2,'
     '"message":"unexpected character `\\u001b`","severity":"error","start":16,"suggestion":null}]'),
])
def test_lexer_diagnostics_exact(vell, source, expected):
    assert lexer_text(vell, source) == expected


def test_two_tabs_give_two_diagnostics_in_order(vell):
    found = parsed(vell, "page Home\ncard\n  row\n\t\tp x\n")
    tabs = [(d["start"], d["column"]) for d in found if d["code"] == "VELL0001"]
    assert tabs == [(21, 1), (22, 2)]


def test_blank_and_block_lines_get_no_tab_diagnostic(vell):
    source = "page Home\n  \t\njs\n\tlet a = 1;\n"
    assert [d for d in parsed(vell, source) if d["code"] == "VELL0001"] == []


def test_default_level_is_app(vell):
    source = "page Home\nstate count=0\nbtn Add >count++\n"
    assert vell.check(source) == vell.check(source, "app") == vell.check(source, level="app")


@pytest.mark.parametrize("level, quoted", [
    ("Core", '"Core"'),
    (" app", '" app"'),
    ("app ", '"app "'),
    ("APP", '"APP"'),
    ("", '""'),
    ('a"b\\c', '"a\\"b\\\\c"'),
    ("\t\r\n\x00", '"\\t\\r\\n\\0"'),
    ("\x01\x1b\x7f", '"\\u{1}\\u{1b}\\u{7f}"'),
    ("e\u0301", '"e\\u{301}"'),
    ("\u200b\u00a0\u2028", '"\\u{200b}\\u{a0}\\u{2028}"'),
    ("it's é€😀", "\"it's é€😀\""),
])
def test_unknown_level(vell, level, quoted):
    with pytest.raises(ValueError) as info:
        vell.check("page Home\n", level=level)
    assert str(info.value) == "unknown level " + quoted + LEVEL_TAIL
    assert type(info.value) is ValueError


HOSTILE = [
    "",
    "\x00" * 1000,
    "page X\x00\x00\n\x00card\n",
    "\r",
    "\r\r\r\n\r",
    "page X\rcard\r\tp\r",
    "".join(chr(c) for c in range(32)) + "\x7f",
    "\n".join("card " + chr(c) + " x" for c in list(range(32)) + [127]),
    "\t" * 10000,
    "{" * 100_000,
    "}" * 10_000,
    '"' * 10_001,
    "card " + "{" * 50_000 + "}" * 49_999,
    "card " + "x" * 1_000_000,
    "page X\n" + "  " * 100_000 + "p deep\n",
    "\ufeffpage X\n\u2028\u2029\u0085\n",
    "card \U0010ffff \ufffe \U0001f600\n",
    "raw html\n" + "  <b>\t</b>\n" * 1000,
    "js\n  //\n\t{\n",
    "h" * 100 + "http://" + "https://x" * 1000,
]


@pytest.mark.parametrize("source", HOSTILE, ids=range(len(HOSTILE)))
def test_hostile_sources_give_well_formed_diagnostics(vell, source):
    parsed(vell, source)
    parsed(vell, source, level="core")


def test_megabytes_of_one_line_give_well_formed_diagnostics(vell):
    # Whether the cost stays linear is for a benchmark to say; a timing here
    # would only fail on a loaded machine.
    line = "card " + "a{b}c \"d\" #e /f " * 50_000
    parsed(vell, line)
    parsed(vell, line * 4)


def test_example_page_has_no_error(vell):
    from conftest import ROOT

    for page in sorted((ROOT / "examples").glob("*.vell")):
        source = page.read_text(encoding="utf-8")
        errors = [d for d in parsed(vell, source) if d["severity"] == "error"]
        assert errors == [], page.name
