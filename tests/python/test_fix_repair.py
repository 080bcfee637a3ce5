"""fix() and repair(): the loops, their argument conversion and their exact JSON."""

import json

import pytest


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


def test_max_rounds_conversion(vell):
    class Two:
        def __index__(self):
            return 2

    # True is the int 1; an object with __index__ is read through it.
    assert fixed(vell, TWO_ROUNDS, True)["rounds"] == 1
    assert fixed(vell, TWO_ROUNDS, max_rounds=Two())["rounds"] == 2
    assert fixed(vell, TWO_ROUNDS, 2**64 - 1)["rounds"] == 2
    for value in (-1, 2**64):
        exc = raises(OverflowError, vell.fix, TYPOS, value)
        assert notes(exc) == ["while processing 'max_rounds'"]
    for value in (None, 1.0, "3"):
        exc = raises(TypeError, vell.fix, TYPOS, max_rounds=value)
        assert notes(exc) == ["while processing 'max_rounds'"]
    # The source is converted first.
    assert notes(raises(TypeError, vell.fix, None, -1)) == ["while processing 'source'"]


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
