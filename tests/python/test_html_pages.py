"""Static HTML pages keep what their authors wrote: each case compiles a
small page and looks at the markup or the findings a reader would miss."""

import json

import pytest


def compile_html(vell, source, backend="html-fragment", level="app"):
    return json.loads(vell.compile(source, backend=backend, level=level))


def fragment(vell, source, level="app"):
    result = compile_html(vell, source, level=level)
    assert result["files"], result["diagnostics"]
    return result["files"][0]["contents"]


def findings(vell, source, level="app"):
    return [(d["code"], d["severity"], d["message"]) for d in compile_html(vell, source, level=level)["diagnostics"]]


def test_a_leading_byte_order_mark_is_not_part_of_the_first_tag(vell):
    source = "\ufeffpage Hello\np Hi\n"
    result = compile_html(vell, source, backend="html")
    assert result["diagnostics"] == []
    assert "<title>Hello</title>" in result["files"][0]["contents"]
    # Offsets still count the mark's three bytes, so a finding on the first
    # line points past it.
    (finding,) = json.loads(vell.check("\ufeffpage Hello\nbtn\n"))
    assert finding["code"] == "VELL0050"
    assert (finding["line"], finding["start"]) == (2, 14)


def test_words_a_text_tag_would_drop_are_reported_with_a_quoting_fix(vell):
    source = "page P\np Set the width with w=full for cards.\n"
    result = compile_html(vell, source)
    assert result["files"] == []
    (finding,) = result["diagnostics"]
    assert finding["code"] == "VELL0099"
    assert finding["suggestion"] == 'p "Set the width with for cards." w=full'
    fixed = fragment(vell, "page P\n" + finding["suggestion"] + "\n")
    assert ">Set the width with for cards.</p>" in fixed
