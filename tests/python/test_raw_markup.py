"""`raw` blocks at level core: written unchanged only when they hold static
markup, otherwise left out with a warning; level app writes them as given."""

import json

import pytest

VARIANTS = ["html", "html-cdn", "html-bare", "html-fragment"]

BENIGN = [
    "<p>Plain &amp; <b>bold</b>, <em>em</em>, <code>x &lt; y</code></p>",
    '<a href="https://example.com/?a=1&b=2" title="t">out</a> <a href="/in">in</a> <a href="#top">top</a>',
    '<a href="mailto:team@example.com">mail</a><img src="data:image/png;base64,iVBORw0KGgo=" alt="dot" width="1" height="1">',
    "<table>",
    "    <tr><th colspan=\"2\">Head</th></tr>",
    "    <tr><td>a</td><td>b</td></tr>",
    "</table>",
    '<ul class="list" data-kind="x" aria-label="items"><li>one</li><li lang="fr" dir="ltr">deux</li></ul>',
    "<figure><img src=\"a.png\" alt=\"a\"><figcaption>Caption</figcaption></figure><hr><br>",
]


def page(lines, before="p Before", after="p After"):
    return "page Raw\n" + before + "\nraw html\n" + "".join(f"  {line}\n" for line in lines) + after + "\n"


def compiled(vell, source, backend="html-fragment", level="core"):
    result = json.loads(vell.compile(source, backend, level))
    (file,) = result["files"]
    return file["contents"], result["diagnostics"]


def gaps(diagnostics):
    return [d for d in diagnostics if d["code"] == "VELL0030"]


@pytest.mark.parametrize("backend", VARIANTS)
def test_static_markup_at_core_is_written_byte_for_byte(vell, backend):
    source = page(BENIGN)
    core, notes = compiled(vell, source, backend, "core")
    app, _ = compiled(vell, source, backend, "app")
    assert core == app
    assert not gaps(notes)
    # Each line after the block's indent, unchanged.
    written = core.split("\n")
    start = next(i for i, line in enumerate(written) if line.endswith(BENIGN[0]))
    indent = written[start][: -len(BENIGN[0])]
    assert indent.strip(" ") == ""
    assert written[start : start + len(BENIGN)] == [indent + line for line in BENIGN]


VECTORS = [
    (["<script>alert(1)</script>"], "the element `<script>`"),
    (["<SCRIPT SRC=//evil.example/x.js></SCRIPT>"], "the element `<script>`"),
    (["<scRipt\t>alert(1)</scRipt>"], "the element `<script>`"),
    (['<img src=x onerror="alert(1)">'], "the attribute `onerror` on `<img>`"),
    (["<img src=x", "     onerror=alert(1)>"], "the attribute `onerror` on `<img>`"),
    (["<p>fine</p><IMG SRC=x OnError=alert(1)>"], "the attribute `onerror` on `<img>`"),
    (['<a href="javascript:alert(1)">x</a>'], "the address scheme `javascript:` in `href`"),
    (['<a href="  JAVASCRIPT&#58;alert(1)">x</a>'], "the address scheme `javascript:` in `href`"),
    (['<a href="jav&#x09;ascript:alert(1)">x</a>'], "the address scheme `javascript:` in `href`"),
    (['<img src="data:image/svg+xml,x" alt=""><a href="data:text/html,<script>alert(1)</script>">x</a>'],
     "the address scheme `data:` in `href`"),
    (["<svg onload=alert(1)>"], "the element `<svg>`"),
    (["<svg><script>alert(1)</script></svg>"], "the element `<svg>`"),
    (['<iframe srcdoc="&lt;script&gt;alert(1)&lt;/script&gt;"></iframe>'], "the element `<iframe>`"),
    (['<div srcdoc="x">d</div>'], "the attribute `srcdoc` on `<div>`"),
    (["<details open ontoggle=alert(1)>"], "the element `<details>`"),
    (['<p style="background:url(javascript:alert(1))">x</p>'], "the attribute `style` on `<p>`"),
    (['<meta http-equiv="refresh" content="0;url=javascript:alert(1)">'], "the element `<meta>`"),
    (['<base href="javascript:alert(1)//">'], "the element `<base>`"),
    (['<form><button formaction="javascript:alert(1)">x</button></form>'], "the element `<form>`"),
    (["<object data=\"javascript:alert(1)\"></object>"], "the element `<object>`"),
    (["<embed src=\"javascript:alert(1)\">"], "the element `<embed>`"),
    (['<link rel="stylesheet" href="x.css">'], "the element `<link>`"),
    (["<style>@import 'x.css'</style>"], "the element `<style>`"),
    (["<math><maction actiontype=statusline>x</maction></math>"], "the element `<math>`"),
    (["<!--<img src=x onerror=alert(1)>-->"], "a comment"),
    # Broken-looking markup that a browser still reads as script.
    (["<<script>alert(1);//<</script>"], "the element `<script>`"),
    (['<img """><script>alert(1)</script>">'], "the attribute `\"\"\"` on `<img>`"),
    (["<img src=x onerror=alert(1)//"], "markup the HTML parser reports an error for"),
    (["</div><script>alert(1)</script>"], "the element `<script>`"),
    (["</div><p>escapes its parent</p>"], "markup the HTML parser reports an error for"),
]


@pytest.mark.parametrize(("lines", "found"), VECTORS)
def test_executable_markup_at_core_is_left_out_with_a_warning(vell, lines, found):
    source = page(lines)
    contents, notes = compiled(vell, source)
    assert ">Before</p>" in contents and ">After</p>" in contents
    for line in lines:
        assert line not in contents
    (gap,) = gaps(notes)
    assert gap["severity"] == "warning"
    assert gap["line"] == 3
    assert gap["message"] == f"`html` backend: a `raw` block at level `core` is left out because it holds {found}"
    verbatim, app_notes = compiled(vell, source, level="app")
    assert "".join(f"{line}\n" for line in lines) in verbatim
    assert not gaps(app_notes)


@pytest.mark.parametrize("backend", VARIANTS)
def test_every_variant_leaves_the_block_out(vell, backend):
    contents, notes = compiled(vell, page(['<img src=x onerror="alert(1)">']), backend)
    assert "onerror" not in contents and "<img" not in contents
    assert len(gaps(notes)) == 1


def test_each_block_is_judged_alone(vell):
    source = ("page Raw\nraw\n  <script>alert(1)</script>\nraw html\n  <p>kept</p>\n"
              "raw react\n  <script>alert(2)</script>\n")
    contents, notes = compiled(vell, source)
    assert contents == "<p>kept</p>\n"
    assert [d["line"] for d in gaps(notes)] == [2]


def test_a_parameter_substituted_into_a_block_is_checked(vell):
    source = ('page Raw\ndef snippet body\n  raw\n    <p>{body}</p>\n'
              'snippet "<img src=x onerror=alert(1)>"\nsnippet "<b>safe</b>"\n')
    contents, notes = compiled(vell, source)
    assert contents == "<p><b>safe</b></p>\n"
    assert len(gaps(notes)) == 1
    app, _ = compiled(vell, source, level="app")
    assert app == "<p><img src=x onerror=alert(1)></p>\n<p><b>safe</b></p>\n"
