"""fix() and repair(): the loops, their argument conversion and their exact JSON."""

import json
import random

import pytest

from conftest import ROOT


def raises(exc_type, function, *args, **kwargs):
    with pytest.raises(exc_type) as info:
        function(*args, **kwargs)
    return info.value


def notes(exc):
    return getattr(exc, "__notes__", [])


def fixed(vell, source, *args, **kwargs):
    return json.loads(vell.fix(source, *args, **kwargs))


# A tag and a modifier mended in one round, the end of the text first.
TYPOS = "page A\nbuton Save\ncard primry\n"
# The modifier's edit overlaps the line-wide rewrite of the surplus words,
# which therefore waits for the second round.
TWO_ROUNDS = "page A\ntier primry Pro 29 per month\n"


def test_fix_result_is_exact_compact_json(vell):
    assert vell.fix(TYPOS) == (
        '{"codes":["VELL0031","VELL0030"],"rounds":1,"text":"page A\\nbtn Save\\ncard primary\\n"}')
    assert vell.fix("page A\n") == '{"codes":[],"rounds":0,"text":"page A\\n"}'


def test_rounds_reanalyse_and_are_bounded(vell):
    assert fixed(vell, TWO_ROUNDS) == {
        "codes": ["VELL0031", "VELL0099"], "rounds": 2,
        "text": 'page A\ntier primary "Pro" "29" "per month"\n'}
    assert fixed(vell, TWO_ROUNDS, 1) == {
        "codes": ["VELL0031"], "rounds": 1, "text": "page A\ntier primary Pro 29 per month\n"}


@pytest.mark.parametrize("source", [TYPOS, TWO_ROUNDS, "", "\tbtn\n", "page A\r\nbuton\r\n"])
def test_no_rounds_returns_the_source_unchanged(vell, source):
    assert fixed(vell, source, max_rounds=0) == {"codes": [], "rounds": 0, "text": source}


@pytest.mark.parametrize("name", ["fix", "repair"])
def test_max_rounds_conversion(vell, name):
    function = getattr(vell, name)

    class Two:
        def __index__(self):
            return 2

    def rounds(*args, **kwargs):
        return json.loads(function(TWO_ROUNDS, *args, **kwargs))["rounds"]

    # True is the int 1; an object with __index__ is read through it.
    assert rounds(True) == 1
    assert rounds(max_rounds=Two()) == 2
    assert rounds(2**64 - 1) == 2
    assert rounds() == 2
    for value in (-1, 2**64):
        exc = raises(OverflowError, function, TYPOS, value)
        assert notes(exc) == ["while processing 'max_rounds'"]
    for value in (None, 1.0, "3"):
        exc = raises(TypeError, function, TYPOS, max_rounds=value)
        assert notes(exc) == ["while processing 'max_rounds'"]
    # The source is converted first.
    assert notes(raises(TypeError, function, None, -1)) == ["while processing 'source'"]


@pytest.mark.parametrize("source, text", [
    # A misspelt name is replaced where it was read, not the whole line.
    ("page A\nstate count=0\np {cuont}\n", "page A\nstate count=0\np {count}\n"),
    ("page A\nstate count=0\np{cuont}\n", "page A\nstate count=0\np{count}\n"),
    ("page A\nstate count=0\nbtn cuont {cuont} >cuont++\n", "page A\nstate count=0\nbtn cuont {count} >count++\n"),
    ("page A\nstate filter=all\ntype T {a}\ndata tasks:T[] GET /t\non{filtr}>tasks.list\nlist tasks\n  text {a}\n",
     "page A\nstate filter=all\ntype T {a}\ndata tasks:T[] GET /t\non{filter}>tasks.list\nlist tasks\n  text {a}\n"),
    # A rewritten line keeps its numbers as written.
    ("page A\ncard Big numbers x=99999999999999999999 y=007\n",
     'page A\ncard "Big numbers" x=99999999999999999999 y=007\n'),
    # Tabs in the indentation become two spaces each.
    ("page A\ncard\n\t\tbtn Save\n", "page A\ncard\n    btn Save\n"),
])
def test_mends_keep_the_rest_of_the_line(vell, source, text):
    assert fixed(vell, source)["text"] == text


def test_suggestions_that_need_judgement_are_left(vell):
    # The accessible-name suggestion holds "…"; an unknown word has none.
    for source in ("page A\nbtn\n", "page A\nzqxjkv\n"):
        assert fixed(vell, source) == {"codes": [], "rounds": 0, "text": source}


def errors(vell, source):
    return sum(1 for d in json.loads(vell.check(source)) if d["severity"] == "error")


def repaired(vell, source, *args):
    return json.loads(vell.repair(source, *args))


def test_repair_result_is_exact_compact_json(vell):
    reply = "Here you go:\n```vell\npage A\nbuton Save\n```\nHope this helps!"
    assert vell.repair(reply) == (
        '{"applied":["VELL0030"],"reformatted":true,"rounds":1,"text":"page A\\n\\nbtn Save\\n"}')
    # No rounds: sanitized and formatted only.
    assert vell.repair(reply, 0) == '{"applied":[],"reformatted":true,"rounds":0,"text":"page A\\n\\nbuton Save\\n"}'
    assert vell.repair("page A\n\ncard\n") == '{"applied":[],"reformatted":false,"rounds":0,"text":"page A\\n\\ncard\\n"}'
    assert vell.repair("") == '{"applied":[],"reformatted":false,"rounds":0,"text":""}'


def test_repair_keeps_a_page_whose_js_body_looks_like_a_fence(vell):
    page = "page A\n\nbtnn Save\n\njs\n  const s = `\n  ```\n  `;\n"
    got = repaired(vell, page)
    assert got["text"] == page.replace("btnn", "btn")
    assert got["applied"] == ["VELL0030"]


# Replies of the kind a model writes, each with the page it meant.
BROKEN_PAGES = [
    ("fenced with prose around",
     "Sure! Here's a counter page:\n\n```vell\npage Counter\nstate count=0\n\ncard\n  h2 Counter\n  p {cuont}\n"
     "  buton Add >count++\n```\n\nLet me know if you want changes!",
     "page Counter\nstate count=0\n\ncard\n  h2 Counter\n  p {count}\n  btn Add >count++\n"),
    ("tabs", "page Tabs\n\ncard\n\th2 Title\n\tp Body text\n\tbuton Save\n",
     "page Tabs\n\ncard\n  h2 Title\n  p Body text\n  btn Save\n"),
    ("closing remarks", "page Notes\n\ncard\n  h2 Notes\n  p Remember the milk\nHope this helps!\n"
     "Let me know if you need anything else.",
     "page Notes\n\ncard\n  h2 Notes\n  p Remember the milk\n"),
    ("misspelt modifier", "```\npage Shop\n\ncard\n  h2 Lamp\n  btn Buy primry\n```",
     "page Shop\n\ncard\n  h2 Lamp\n  btn Buy primary\n"),
    ("rules around the fence",
     "Here is the page:\n---\n```vell\npage About\n\nsection\n  h1 About us\n  p We make things.\n```\n---\nThanks!",
     "page About\n\nsection\n  h1 About us\n  p We make things.\n"),
    ("misspelt names", "page Todo\nstate draft=\"\"\n\ncard\n  input {drft} | Task\n  btn Clear >drat = \"\"\n",
     "page Todo\nstate draft=\"\"\n\ncard\n  input {draft} | Task\n  btn Clear >draft = \"\"\n"),
    ("surplus words", "```vell\npage Pricing\n\ngrid\n  tier Pro 29 per month\n    p Everything\n```",
     "page Pricing\n\ngrid\n  tier \"Pro\" \"29\" \"per month\"\n    p Everything\n"),
    ("crlf reply", "```vell\r\npage Win\r\n\r\ncard\r\n  h2 Hello\r\n  buton Go\r\n```\r\n",
     "page Win\n\ncard\n  h2 Hello\n  btn Go\n"),
    ("misspelt effect trigger",
     "page Filter\nstate filter=all|open\ntype Task {title}\ndata tasks:Task[] GET /api/tasks\non {filtr} >tasks.list\n\n"
     "list tasks\n  text {title}\n",
     "page Filter\nstate filter=all|open\ntype Task {title}\ndata tasks:Task[] GET /api/tasks\non {filter} >tasks.list\n\n"
     "list tasks\n  text {title}\n"),
    ("unclosed fence, tabs and a typo", "Here you go\n```vell\npage Mixed\n\ncard\n\th2 Mixed\n\tbtnn Save\n",
     "page Mixed\n\ncard\n  h2 Mixed\n  btn Save\n"),
]


@pytest.mark.parametrize("reply, meant", [p[1:] for p in BROKEN_PAGES], ids=[p[0] for p in BROKEN_PAGES])
def test_broken_replies_come_back_as_the_page_they_meant(vell, reply, meant):
    got = repaired(vell, reply)
    assert errors(vell, got["text"]) < errors(vell, reply)
    assert got["text"] == meant
    compiled = json.loads(vell.compile(got["text"], "html"))
    assert [d for d in compiled["diagnostics"] if d["severity"] == "error"] == []
    assert len(compiled["files"]) == 1


def corpus():
    """The repository's pages, and broken variants of them of the kinds a model writes."""
    paths = sorted((ROOT / "tests" / "html" / "corpus").glob("*.vell"))
    paths += sorted((ROOT / "tests" / "html" / "hostile").glob("*.vell"))
    paths += sorted((ROOT / "tests" / "fixtures").glob("*/page.vell"))
    paths += sorted((ROOT / "examples").glob("*.vell"))
    pages = [p.read_text() for p in paths] + [p[1] for p in BROKEN_PAGES]
    rng = random.Random(18)
    typos = [("btn", "buton"), ("card", "crad"), ("primary", "primry"), ("  ", "\t"), ("{", "{ "), ("text", "txt")]
    variants = []
    for page in pages:
        lines = page.splitlines()
        variants.append(f"Here you go:\n```vell\n{page}\n```\nHope this helps!")
        variants.append(page + "\n---\nLet me know if you need anything else.\n")
        for _ in range(3):
            broken = list(lines)
            for _ in range(3):
                if not broken:
                    break
                i = rng.randrange(len(broken))
                old, new = rng.choice(typos)
                broken[i] = broken[i].replace(old, new, 1)
            variants.append("\n".join(broken) + "\n")
    return pages + variants


def test_repair_never_worsens_a_page(vell):
    for source in corpus():
        assert errors(vell, repaired(vell, source)["text"]) <= errors(vell, source), source


def test_fix_keeps_all_text_outside_the_edited_spans(vell):
    """Each round replaces only the spans of its edits: every stretch between
    them comes back, in order (its non-blank text, as blanks may be edited)."""
    for source in corpus():
        text = source
        for _ in range(3):
            data = text.encode()
            spans = sorted((d["start"], d["end"]) for d in json.loads(vell.check(text))
                           if d["suggestion"] is not None and "\u2026" not in d["suggestion"]
                           and "\n" not in d["suggestion"])
            after = fixed(vell, text, 1)["text"]
            kept = "".join(after.split()).encode()
            at, start = 0, 0
            for a, b in spans + [(len(data), len(data))]:
                if a > start:
                    piece = "".join(data[start:a].decode(errors="replace").split()).encode()
                    found = kept.find(piece, at)
                    assert found >= 0, (text, piece)
                    at = found + len(piece)
                start = max(start, b)
            if after == text:
                break
            text = after
