"""`capabilities`: the manifest of what a document does, and its policy."""

import json

import pytest

TAIL = "img-src 'self' data:; form-action 'none'; frame-ancestors 'none'; base-uri 'none'"
CORE_HTML_CSP = ("default-src 'none'; connect-src 'none'; script-src 'none'; style-src 'unsafe-inline'; " + TAIL)

TODO = """page Todo
type Task {id, title, done:bool}
data tasks:Task[] POST /api/tasks
  add POST /api/tasks {title}
  save PATCH /api/tasks/{id} {done}
  drop DELETE /api/tasks/{id}
  swap PUT /api/tasks/{id}
  peek HEAD /api/tasks
  again GET /api/tasks
data users:Task[] GET https://api.example.com:8443/users?all=1
data local:Task[] GET api/relative
h1 Tasks
"""


def caps(vell, source, backend="html"):
    return json.loads(vell.capabilities(source, backend))


def directive(csp, name):
    (found,) = [d for d in csp.split("; ") if d.split(" ", 1)[0] == name]
    return found


def test_a_markup_document_written_whole(vell):
    text = vell.capabilities("p Hello\n")
    assert text == (
        '{"csp":"' + CORE_HTML_CSP + '","escapes":{"js":0,"raw":0,"shareOfLines":0.0},"level":"core",'
        '"network":[],"page":"Page","rawMarkup":false,"requests":[],"script":false,"storage":false}'
    )
    assert caps(vell, "page Counter\np Hi\n")["page"] == "Counter"
    # The default backend is html; any text is taken as a backend name.
    assert vell.capabilities("p Hello\n", "html") == text
    assert caps(vell, "p Hello\n", "no such backend")["csp"].count("style-src 'self'") == 1


def test_requests_in_order_with_their_methods_and_origins(vell):
    result = caps(vell, TODO)
    rows = [(r["from"], r["method"], r["mutating"], r["origin"]) for r in result["requests"]]
    assert rows == [
        # The resource's own request never mutates, whatever its method.
        ("tasks", "POST", False, "self"),
        ("tasks.add", "POST", True, "self"),
        ("tasks.save", "PATCH", True, "self"),
        ("tasks.drop", "DELETE", True, "self"),
        ("tasks.swap", "PUT", True, "self"),
        ("tasks.peek", "HEAD", False, "self"),
        ("tasks.again", "GET", False, "self"),
        ("users", "GET", False, "https://api.example.com:8443"),
        ("local", "GET", False, ""),
    ]
    assert result["requests"][2]["url"] == "/api/tasks/{id}"
    assert list(result["requests"][0]) == ["from", "method", "mutating", "origin", "url"]
    # Distinct, sorted by bytes ("h" < "s"), the unplaceable origin left out.
    assert result["network"] == ["https://api.example.com:8443", "self"]
    assert directive(result["csp"], "connect-src") == "connect-src https://api.example.com:8443 'self'"
    assert result["level"] == "app"
    assert directive(result["csp"], "script-src") == "script-src 'self'"


def test_a_protocol_relative_url_is_another_host(vell):
    result = caps(vell, "type T {id}\ndata x:T[] GET //evil.example/x\n  post POST /api/x\nlist x\n  text {id}\n")
    assert [r["origin"] for r in result["requests"]] == ["evil.example", "self"]
    assert result["network"] == ["evil.example", "self"]
    assert directive(result["csp"], "connect-src") == "connect-src evil.example 'self'"


@pytest.mark.parametrize("url", [
    "https://a.example;script-src/x",
    "https://a.example,b.example",
    "https://a.example%20b",
    "https://'unsafe-inline'/x",
    "https://{host}/x",
    "//a.example;b/x",
    "https://a.example:8a/x",
])
def test_an_authority_that_could_split_the_policy_is_no_origin(vell, url):
    result = caps(vell, f"type T {{id}}\ndata x:T[] GET {url}\nlist x\n  text {{id}}\n")
    assert result["requests"][0]["url"] == url
    assert result["requests"][0]["origin"] == ""
    assert result["network"] == []
    assert directive(result["csp"], "connect-src") == "connect-src 'none'"
    assert len(result["csp"].split("; ")) == 8


@pytest.mark.parametrize("source, level", [
    ("h1 A\nraw html\n  <b>x</b>\n", "core"),
    ("tabs mode\n  tab One\n", "core"),  # a capability alone does not need app
    ("card\n  stack\n    row\n      btn Go >n++\n", "app"),
    ("card\n  stack\n    row\n      js\n        go()\n", "app"),
    ("state n=0\np {n}\n", "app"),
    ("store n=0\np {n}\n", "app"),
    ("on mount >n++\np A\n", "app"),
    ("type T {id}\ndata x:T[] GET /x\np A\n", "app"),
    # App-level tags are outside the core vocabulary, actions or not.
    ('modal "Sure?"\n  p A\n', "app"),
    ('drawer "Menu"\n  p A\n', "app"),
    ("toast Saved\n", "app"),
    ("card\n  table rows\n", "app"),
    ("card\n  list rows\n    text {x}\n", "app"),
])
def test_level_is_the_lowest_the_document_needs(vell, source, level):
    result = caps(vell, source)
    assert result["level"] == level
    script = "script-src 'none'" if level == "core" else "script-src 'self'"
    assert directive(result["csp"], "script-src") == script


def test_escapes_counted_in_the_expanded_tree(vell):
    source = (
        "page Report\n"
        "def box title\n  card\n    js\n      run()\n    h2 {title}\n"
        "box A\nbox B\n"
        "section\n  card\n    stack\n      js\n        deep()\n"
        "raw html\n  <b>x</b>\n"
    )
    result = caps(vell, source)
    assert result["escapes"]["js"] == 3  # the def's block once per call, and the deep one
    assert result["escapes"]["raw"] == 1
    assert result["script"] is True and result["rawMarkup"] is True
    assert result["level"] == "app"
    lines = source.count("\n")
    assert result["escapes"]["shareOfLines"] == pytest.approx(4 / lines, rel=1e-6)


@pytest.mark.parametrize("source, written", [
    ("", "0.0"),
    ("js\n  a()\nh1 A\np B\n", "0.25"),       # a final line end starts no line
    ("js\n  a()\nh1 A\np B", "0.25"),
    ("raw html\n  <b>x</b>\nh1 A\n", "0.3333333432674408"),  # divided in single precision
    ("h1 A\n", "0.0"),
])
def test_share_of_lines_written_from_single_precision(vell, source, written):
    assert f'"shareOfLines":{written}}}' in vell.capabilities(source)


def test_components_once_each_in_first_occurrence_order(vell):
    source = (
        "page P\nstate mode=a|b\nstate show=false\ntype T {id}\ndata rows:T[] GET /rows\n"
        "tabs mode\n  tab A\n  tab B\n"
        'modal "One" if={show}\n  p A\n'
        "list rows\n  text {id}\n"
        "tabs mode\n  tab C\n"
        'modal "Two" if={show}\n  p B\n'
        + "tabs mode\n  tab D\n" * 3
    )
    result = caps(vell, source)
    assert result["components"] == [
        {"needsRuntime": True, "network": False, "storage": False, "tag": "tabs"},
        {"needsRuntime": True, "network": False, "storage": False, "tag": "modal"},
        {"needsRuntime": True, "network": True, "storage": False, "tag": "list"},
    ]
    assert list(result) == ["components", "csp", "escapes", "level", "network", "page", "rawMarkup",
                            "requests", "script", "storage"]
    assert result["storage"] is False


@pytest.mark.parametrize("backend, style", [
    ("html", "'unsafe-inline'"),
    ("mcp-ui", "'unsafe-inline'"),
    ("html-cdn", "'unsafe-inline'"),
    ("html-bare", "'self'"),
    ("html-fragment", "'self'"),
    ("react", "'self'"),
    ("HTML", "'self'"),
])
def test_style_src_per_backend(vell, backend, style):
    assert directive(caps(vell, "p A\n", backend)["csp"], "style-src") == "style-src " + style


def test_the_cdn_page_may_run_the_cdn_script(vell):
    page = json.loads(vell.compile("page P\np A\n", "html-cdn"))["files"][0]["contents"]
    (address,) = [part.split('"')[0] for part in page.split('<script src="')[1:]]
    origin = "/".join(address.split("/")[:3])
    assert directive(caps(vell, "p A\n", "html-cdn")["csp"], "script-src") == "script-src " + origin
    assert directive(caps(vell, "p A >n++\n", "html-cdn")["csp"], "script-src") == f"script-src 'self' {origin}"
    assert directive(caps(vell, "p A\n", "html")["csp"], "script-src") == "script-src 'none'"


def test_images_the_page_shows_are_allowed(vell):
    source = (
        "page P\nstate photo=\"/me.png\"\n"
        "img src=https://cdn.b.example/1.png alt=A\n"
        'img src="https://a.example:8443/2.png" alt=B\n'
        "img src=//c.example/3.png alt=C\n"
        "img src=https://cdn.b.example/4.png alt=D\n"
        "img src=/local.png alt=E\n"
        "img src={photo} alt=F\n"
        'img src="https://bad.example;x/5.png" alt=G\n'
    )
    assert directive(caps(vell, source)["csp"], "img-src") == (
        "img-src 'self' data: c.example https://a.example:8443 https://cdn.b.example")  # byte order
    assert directive(caps(vell, "img src=/a.png alt=A\n")["csp"], "img-src") == "img-src 'self' data:"


def test_many_distinct_origins_are_each_listed_once_in_order(vell):
    # Many origins, each once and in order; whether collecting them stays
    # linear is for a benchmark to say, not a timing here.
    source = "page P\ntype T {id}\n" + "".join(
        f"data r{i}:T[] GET https://h{i}.example/x\n  m POST //i{i}.example/y\nimg src=https://g{i}.example/a alt=A\n"
        for i in range(30000))

    result = caps(vell, source)
    assert len(result["network"]) == 60000 and result["network"][:2] == ["https://h0.example", "https://h1.example"]
    assert result["network"] == sorted(set(result["network"]))
    assert directive(result["csp"], "img-src").count(" ") == 30002
