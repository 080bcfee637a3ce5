"""Authored event attributes and unreadable holes at level core, through
every backend that is built: no event attribute reaches the output, and an
unreadable hole of an attribute value stays data."""

import json
import re

import pytest

STRINGS = re.compile(r'"(?:[^"\\\n]|\\.)*"|`(?:[^`\\]|\\.)*`')
EVENT_ATTRIBUTE = re.compile(r"\son[a-z]+\s*=", re.IGNORECASE)

SOURCES = {
    "card-onclick": 'page P\ncard onclick="alert(1)"\n  p Hello\n',
    "btn-onclick-binding": 'page P\nbtn Go onclick={"1;alert(1)"}\n',
    "nested-invalid-text": "page P\np {1 && ('} ') && alert(1)) || ('{1 && ('}\n",
    "invalid-attr-hole": 'page P\ncard title="{0,alert(document.cookie)}"\n  p Hello\n',
}


def built_backends(vell):
    out = []
    for name in vell.backends():
        try:
            vell.compile("page P\np Hi\n", name, "core")
        except ValueError:
            continue
        out.append(name)
    return out


@pytest.mark.parametrize("case", sorted(SOURCES))
def test_no_event_attribute_and_no_live_hole(vell, case):
    for backend in built_backends(vell):
        result = json.loads(vell.compile(SOURCES[case], backend, "core"))
        assert result["files"], (backend, result["diagnostics"])
        contents = result["files"][0]["contents"]
        assert not EVENT_ATTRIBUTE.search(contents), (backend, contents)
        if case == "invalid-attr-hole":
            # Outside string literals nothing of the hole is left to run.
            assert "alert(" not in STRINGS.sub('""', contents), (backend, contents)
