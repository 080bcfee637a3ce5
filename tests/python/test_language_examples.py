"""The language guide that `spec()` hands to a model.

A model copies what the guide shows, so every ```vell example in it must be a
page the compiler accepts: an example with an Error teaches the model to write
one.
"""

import json
import re
from pathlib import Path

import pytest

LANGUAGE_MD = Path(__file__).resolve().parents[2] / "src" / "python" / "language.md"
EXAMPLE = re.compile(r"^```vell\n(.*?)^```$", re.S | re.M)

SECTIONS = [
    "Shape of a file",
    "Directives (top level, any order)",
    "Elements",
    "Tag vocabulary",
    "Modifiers",
    "Global attributes",
    "User-defined components",
    "Conformance levels",
    "Escape hatches",
    "Rules a generator should follow",
]


def _examples():
    return EXAMPLE.findall(LANGUAGE_MD.read_text(encoding="utf-8"))


def _vell():
    return pytest.importorskip(
        "_vell", reason="the _vell extension is not built or not on the path (set VELL_MODULE_DIR)"
    )


def test_size_is_the_budgeted_one():
    data = LANGUAGE_MD.read_bytes()
    text = data.decode("utf-8")
    assert len(data) == 7845
    assert len(text) == 7785
    # 200 lines, each ending in a line feed.
    assert text.count("\n") == 200
    assert text.endswith("\n")
    assert "\r" not in text


def test_outline(vell):
    text = LANGUAGE_MD.read_text(encoding="utf-8")
    assert text.startswith("<!--")
    # The title line names the language at the module's own version.
    major_minor = ".".join(vell.version().split(".")[:2])
    assert re.search(rf"^# vell v{re.escape(major_minor)} — \S.*$", text, re.M)
    assert re.findall(r"^## (.*)$", text, re.M) == SECTIONS
    rules = re.findall(r"^(\d)\. ", text.split("## Rules a generator should follow")[1], re.M)
    assert rules == ["1", "2", "3", "4", "5", "6"]


def test_there_are_examples_to_check():
    assert _examples()


@pytest.mark.parametrize("example", _examples(), ids=lambda e: e.splitlines()[0])
def test_example_has_no_error(example):
    vell = _vell()
    errors = [d for d in json.loads(vell.check(example)) if d["severity"] == "error"]
    assert errors == [], "\n" + example


def test_spec_returns_the_guide_unchanged():
    vell = _vell()
    assert vell.spec() == LANGUAGE_MD.read_text(encoding="utf-8")
