"""The data backends' files are JSON that both Python and Node read, for
every page of the repository's corpus, and the backends never fail on one."""

import json
import subprocess
from pathlib import Path

import pytest

from conftest import ROOT

DATA_BACKENDS = ["json", "a2ui", "mcp-ui"]
CORPUS = ("examples", "tests/fixtures", "tests/html/corpus", "fuzz/seeds", "fuzz/regressions")


def corpus_pages():
    for folder in CORPUS:
        for path in sorted((ROOT / folder).rglob("*.vell")):
            yield path


@pytest.mark.parametrize("backend", DATA_BACKENDS)
def test_every_corpus_page_writes_json_that_python_and_node_parse(vell, backend, tmp_path):
    texts = []
    for path in corpus_pages():
        result = json.loads(vell.compile(path.read_text(encoding="utf-8", errors="replace"), backend=backend))
        for f in result["files"]:
            json.loads(f["contents"])
            texts.append(f["contents"])
    assert texts
    bundle = tmp_path / "files.json"
    bundle.write_text(json.dumps(texts), encoding="utf-8")
    script = (
        "const texts = JSON.parse(require('fs').readFileSync(process.argv[1], 'utf8'));"
        "for (const t of texts) JSON.parse(t);"
        "console.log(texts.length);"
    )
    out = subprocess.run(["node", "-e", script, str(bundle)], capture_output=True, text=True, check=True)
    assert int(out.stdout) == len(texts)


def test_the_resource_text_is_what_the_wrapped_backend_writes(vell):
    mime = {"text/html": "html", "application/vnd.mcp-ui.remote-dom+javascript": "wc"}
    seen = set()
    for path in corpus_pages():
        source = path.read_text(encoding="utf-8", errors="replace")
        result = json.loads(vell.compile(source, backend="mcp-ui"))
        if not result["files"]:
            continue
        resource = json.loads(result["files"][0]["contents"])
        inner = mime[resource["mimeType"]]
        seen.add(inner)
        wrapped = json.loads(vell.compile(source, backend=inner))
        assert resource["text"] == wrapped["files"][0]["contents"], path
        assert result["diagnostics"] == wrapped["diagnostics"], path
    assert seen == {"html", "wc"}
