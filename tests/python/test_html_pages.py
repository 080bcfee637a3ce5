"""Static HTML pages keep what their authors wrote: each case compiles a
small page and looks at the markup or the findings a reader would miss."""

import json
import re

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


@pytest.mark.parametrize(
    "line, link",
    [
        ('btn "Get started" primary /signup', 'href="/signup">Get started</a>'),
        ('btn "Top" #top', 'href="#top">Top</a>'),
    ],
)
def test_a_button_that_only_goes_somewhere_is_a_link(vell, line, link):
    source = f"page P\nsection #top\n  {line}\n"
    html = fragment(vell, source)
    assert "<button" not in html
    (anchor,) = [l.strip() for l in html.splitlines() if l.strip().startswith("<a ")]
    assert anchor.endswith(link)
    assert findings(vell, source) == []


def test_a_button_with_an_action_stays_an_inert_button(vell):
    html = fragment(vell, "page P\nstate n=0\nbtn Add /next >n = n + 1\n")
    assert "<a " not in html
    assert 'type="button" disabled data-vell-inert="no runtime">Add</button>' in html


def test_fields_show_their_bound_state_initial_value(vell):
    source = (
        "page P\n"
        'state name="Ada & Co"\nstate on=true\nstate off=false\nstate level=low|mid|high\nstate blank\n'
        "input name | Full name\ninput {name} aria=Again\ninput blank | Empty\n"
        'toggle "Alerts" {on}\ncheck "Done" {off}\ncheck "Not done" {!off}\n'
        "select level | Level\n"
    )
    lines = fragment(vell, source).splitlines()
    inputs = [l for l in lines if "<input" in l]
    assert 'value="Ada &amp; Co"' in inputs[0] and 'value="Ada &amp; Co"' in inputs[1]
    assert "value=" not in inputs[2]
    assert [" checked" in l for l in inputs[3:]] == [True, False, True]
    options = [l.strip() for l in lines if "<option" in l]
    assert options == [
        '<option value="low" selected>low</option>',
        '<option value="mid">mid</option>',
        '<option value="high">high</option>',
    ]


def test_ids_are_valid_and_unique(vell):
    dup = findings(vell, "page P\ncard id=dup\ncard id=dup\nsection #dup\n")
    assert [f[:2] for f in dup] == [("VELL0070", "error"), ("VELL0070", "error")]
    assert dup[0][2] == "`#dup` is used more than once"

    source = 'page P\nsection #\n  p A\ncard id="a b"\n  p B\ncard id=main #alt\n  p C\nlink Go #main\n'
    result = compile_html(vell, source)
    assert [(d["code"], d["severity"], d["message"], d["line"]) for d in result["diagnostics"]] == [
        ("VELL0070", "warning", "`#` is not a usable id, so it is not written", 2),
        ("VELL0070", "warning", '`id="a b"` is not a usable id, so it is not written', 4),
    ]
    html = result["files"][0]["contents"]
    assert html.count(" id=") == 1 and ' id="main"' in html
    # What is written is what links may point at: the anchor behind id= is not.
    assert [f[0] for f in findings(vell, "page P\ncard id=main #alt\n  p C\nlink Go #alt\n")] == ["VELL0071"]


def test_an_id_on_any_element_is_written(vell):
    html = fragment(vell, 'page P\ntier "Pro" "$9" #pro\nimg src=/a.png alt=Logo #logo\nlink Pro #pro\nlink Logo #logo\n')
    assert ' id="pro">' in html and ' id="logo" src="/a.png"' in html


def headings(html):
    return re.findall(r"<h[1-6]\b", html)


def test_sibling_sections_get_the_same_title_level(vell):
    source = (
        "page P\nh1 Title\n"
        'section "One"\n  grid\n    card "A"\n      p a\n    card "B"\n      p b\n'
        'section "Two"\n  p two\nrow\n  card "Three"\n    p c\n'
    )
    assert headings(fragment(vell, source)) == ["<h1", "<h2", "<h3", "<h3", "<h2", "<h2"]
    # A heading inside an untitled wrapper still leads what follows it.
    hero = fragment(vell, 'page P\nhero\n  h1 Welcome\nsection "Features"\n  p f\n')
    assert headings(hero) == ["<h1", "<h2"]


def test_breadcrumb_and_pagination_landmarks_keep_their_names(vell):
    source = "page P\nbreadcrumb\n  link Home /\n  text Docs\npagination\n  link Next /p/2\nnav Acme\n  link Home /\n"
    navs = [line.strip() for line in fragment(vell, source).splitlines() if line.strip().startswith("<nav")]
    assert [n.endswith(label) for n, label in zip(navs, ('aria-label="Breadcrumb">', 'aria-label="Pagination">'))] == [True, True]
    assert "aria-label" not in navs[2]


def test_no_control_character_or_noncharacter_reaches_the_page(vell):
    source = 'page "T\x02"\nbtn "a\x01b"\ninput q aria="a\x00b"\ntext "x\x0by\x7f\x85\ufdd0\uffff\U0010fffe\tz" w=full\n'
    result = compile_html(vell, source, backend="html")
    html = result["files"][0]["contents"]
    forbidden = re.compile("[\x00-\x08\x0b\x0e-\x1f\x7f-\x9f\ufdd0-\ufdef\ufffe\uffff\U0010fffe]")
    assert not forbidden.findall(html)
    assert "<title>T\ufffd</title>" in html
    assert 'aria-label="a\ufffdb"' in html and ">a\ufffdb</button>" in html
    assert ">x\ufffdy\ufffd\ufffd\ufffd\ufffd\ufffd\tz</span>" in html


def test_href_and_src_hold_only_what_a_url_can(vell):
    source = 'page P\nimg src="/photos/my cat <1>.png" alt=Cat\nlink Docs /a^b`c\n'
    html = fragment(vell, source)
    assert 'src="/photos/my%20cat%20%3C1%3E.png"' in html
    assert 'href="/a%5Eb%60c"' in html


@pytest.mark.parametrize(
    "src, written",
    [
        ("https://cdn.test/a.png", True),
        ("/img/a.png", True),
        ("a.png", True),
        ("data:image/png;base64,iVBORw0KGgo=", True),
        ("javascript:alert(1)", False),
        (" JaVa\tScript:alert(1)", False),
        ("data:text/html,<script>alert(1)</script>", False),
        ("file:///etc/passwd", False),
    ],
)
def test_an_image_at_core_loads_only_from_safe_addresses(vell, src, written):
    source = f'page P\nimg src="{src}" alt=Logo\n'
    core = compile_html(vell, source, level="core")
    html = core["files"][0]["contents"]
    warnings = [d["message"] for d in core["diagnostics"] if d["code"] == "VELL0030"]
    if written:
        assert warnings == [] and 'src="data:,"' not in html
    else:
        assert 'src="data:,"' in html
        (warning,) = warnings
        assert warning.startswith("`html` backend: the `img` source with the scheme `")
    # At app the author's address is kept.
    assert 'src="data:,"' not in fragment(vell, source)
