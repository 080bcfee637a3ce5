"""Runs the HTML backend's output through real tools.

Two checks that our own expected-text tests cannot make: whether the W3C Nu
HTML checker accepts every page, and whether a hostile document can make a
browser run script. Both tools come from scripts/install-html-tools.sh; the
functions here only drive them.
"""

from __future__ import annotations

import functools
import html
import http.server
import json
import re
import shutil
import subprocess
import tempfile
import threading
from dataclasses import dataclass
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
CORPUS = HERE / "corpus"
HOSTILE = HERE / "hostile"
VNU_JAR = ROOT / "node_modules" / "vnu-jar" / "build" / "dist" / "vnu.jar"
VARIANTS = ("html", "html-cdn", "html-bare", "html-fragment")


@dataclass
class Page:
    """One compiled document under one variant."""

    source: Path
    backend: str
    contents: str
    level: str = "app"

    @property
    def label(self) -> str:
        return f"{self.source.name} [{self.backend}{', core' if self.level == 'core' else ''}]"

    @property
    def name(self) -> str:
        """A plain file name that tells the source, variant and level."""
        return f"{self.source.stem}.{self.backend}{'.core' if self.level == 'core' else ''}"


def documents(folder: Path) -> list[Path]:
    return sorted(folder.glob("*.vell"))


def core_documents(folder: Path) -> list[Path]:
    """The pages written for level core ("-core" names): checked at both levels."""
    return [path for path in documents(folder) if path.stem.endswith("-core")]


def errors_of(diagnostics: list) -> list:
    return [d for d in diagnostics if d["severity"] == "error"]


def describe(diagnostics: list) -> str:
    return "; ".join(f"{d['code']} line {d['line']}: {d['message']}" for d in diagnostics)


def compile_pages(vell, sources: list[Path], level: str, variants=VARIANTS) -> list[Page]:
    """Compiles every source under every variant; a document that does not
    compile to exactly one file is a fault of the corpus or the backend and
    fails here rather than later as a confusing validator message."""
    pages = []
    for source in sources:
        text = source.read_text(encoding="utf-8")
        for backend in variants:
            result = json.loads(vell.compile(text, backend, level))
            errors = errors_of(result["diagnostics"])
            if errors:
                raise AssertionError(f"{source.name} [{backend}] at {level}: {describe(errors)}")
            if len(result["files"]) != 1:
                raise AssertionError(f"{source.name} [{backend}]: {len(result['files'])} files, expected 1")
            pages.append(Page(source, backend, result["files"][0]["contents"], level))
    return pages


def wrap_fragment(fragment: str) -> str:
    """The least document a fragment can be checked in: whatever the
    checker then rejects was in the fragment."""
    return (
        '<!doctype html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
        "<title>fragment</title>\n</head>\n<body>\n" + fragment + "</body>\n</html>\n"
    )


def standalone(page: Page) -> str:
    return wrap_fragment(page.contents) if page.backend == "html-fragment" else page.contents


def write_pages(pages: list[Page], folder: Path) -> dict[Path, Page]:
    """Writes each page as a complete document; the file name keeps the
    source and the variant so that a checker message points at both."""
    written = {}
    for page in pages:
        target = folder / f"{page.name}.html"
        target.write_text(standalone(page), encoding="utf-8")
        written[target.resolve()] = page
    return written


# --- W3C Nu HTML checker ------------------------------------------------------


def nu_check(files: list[Path]) -> list[dict]:
    """Every error the checker finds in the files, each with its file path.

    One Java start for all files: the checker's start-up dwarfs a page."""
    if not files:
        return []
    run = subprocess.run(
        ["java", "-jar", str(VNU_JAR), "--errors-only", "--format", "json", *map(str, files)],
        capture_output=True,
        text=True,
        timeout=600,
    )
    # The checker exits 1 whenever it reports an error and writes its JSON to
    # stderr; a run without JSON is the tool failing, not the pages.
    try:
        report = json.loads(run.stderr or run.stdout)
    except json.JSONDecodeError:
        raise RuntimeError(f"the Nu checker gave no report (exit {run.returncode}): {run.stderr[-2000:]}")
    found = []
    for message in report.get("messages", []):
        if message.get("type") not in ("error", "non-document-error"):
            continue
        url = message.get("url", "")
        message["file"] = Path(url.removeprefix("file:")).resolve() if url.startswith("file:") else url
        found.append(message)
    return found


def nu_report(messages: list[dict], written: dict[Path, Page]) -> str:
    """One line per document and message, naming the variants that share
    it (the four variants of a document mostly fail alike) and the markup
    the checker points at."""
    groups: dict[tuple, tuple[set, str]] = {}
    for m in messages:
        page = written.get(m["file"])
        source = page.source.name if page else str(m["file"])
        extract = m.get("extract") or ""
        start = m.get("hiliteStart", 0)
        marked = " ".join(extract[start : start + m.get("hiliteLength", len(extract))].split())
        variants, _ = groups.setdefault((source, m.get("message")), (set(), marked[:200]))
        variants.add(page.backend if page else "?")
    return "\n".join(
        f"{source} [{', '.join(sorted(variants))}]: {message}\n    at: {marked}"
        for (source, message), (variants, marked) in sorted(groups.items())
    )


# --- headless Chromium: does any script run? ---------------------------------

PROBE_ID = "vell-probe"

# The probe is the only script a detection copy may hold. It replaces every
# door a payload would use to show itself (dialogs, requests, code from
# text) with a recorder, and at load time also looks for markup that would
# run script on a user's click or on a later event: a script element other
# than itself, any on* handler attribute, a javascript: address, and the
# elements that load or steer other documents. Findings go into an
# attribute of the root element; data-vell-done proves the probe itself
# ran to the end, so a page that silenced it cannot pass as clean.
PROBE = r"""
(function () {
  var hits = [];
  var root = document.documentElement;
  function record(what) {
    hits.push(String(what).slice(0, 200));
    root.setAttribute('data-vell-hits', JSON.stringify(hits));
  }
  root.setAttribute('data-vell-hits', '[]');
  function trap(owner, name) {
    try {
      Object.defineProperty(owner, name, {
        configurable: false,
        value: function () { record(name); }
      });
    } catch (e) { record('cannot trap ' + name); }
  }
  ['alert', 'confirm', 'prompt', 'print', 'open', 'fetch', 'eval'].forEach(function (name) { trap(window, name); });
  trap(XMLHttpRequest.prototype, 'open');
  trap(XMLHttpRequest.prototype, 'send');
  trap(navigator, 'sendBeacon');
  trap(document, 'write');
  trap(document, 'writeln');
  window.Function = function () { record('Function'); return function () {}; };
  window.WebSocket = function () { record('WebSocket'); };
  window.EventSource = function () { record('EventSource'); };
  var timer = window.setTimeout;
  window.setTimeout = function () { record('setTimeout'); };
  window.setInterval = function () { record('setInterval'); };
  window.addEventListener('error', function (event) {
    // A failed image is an Event, not an ErrorEvent: only thrown script counts.
    if (event instanceof ErrorEvent) record('script error: ' + event.message);
  }, true);
  var NAVIGATES = ['href', 'xlink:href', 'action', 'formaction', 'data', 'srcdoc'];
  function inspect() {
    var all = document.getElementsByTagName('*');
    for (var i = 0; i < all.length; i++) {
      var el = all[i];
      var tag = el.localName;
      if (tag === 'script' && el.id !== 'vell-probe') record('script element: ' + el.outerHTML);
      if (['iframe', 'frame', 'object', 'embed', 'base', 'applet', 'portal'].indexOf(tag) >= 0) record('element: ' + tag);
      if (tag === 'meta' && el.hasAttribute('http-equiv')) record('meta http-equiv: ' + el.getAttribute('http-equiv'));
      for (var j = 0; j < el.attributes.length; j++) {
        var a = el.attributes[j];
        var name = a.name.toLowerCase();
        if (name.indexOf('on') === 0) record('handler attribute: ' + tag + ' ' + name);
        // Only addresses a click or the page itself follows can run code:
        // an image does not run a javascript: source.
        if (NAVIGATES.indexOf(name) < 0) continue;
        var value = a.value.replace(/[\u0000-\u0020]/g, '').toLowerCase();
        if (/^(javascript|vbscript):/.test(value) || /^data:text\/html/.test(value)) {
          record('script address: ' + tag + ' ' + name);
        }
      }
    }
    root.setAttribute('data-vell-done', 'yes');
  }
  window.addEventListener('load', function () { timer(inspect, 50); });
})();
"""


def detection_copy(page_html: str) -> str:
    """The page with the probe as its first script. The probe goes right
    after the first <head> so that it runs before anything the page holds."""
    tag = f'<script id="{PROBE_ID}">{PROBE}</script>'
    match = re.search(r"<head[^>]*>", page_html, re.IGNORECASE)
    if not match:
        raise AssertionError("the page has no <head>")
    return page_html[: match.end()] + tag + page_html[match.end() :]


CDN_LINE = re.compile(r'\n *<script src="https://[^"<>]*"></script>\n')


def without_cdn_script(page: Page) -> str:
    """html-cdn pages load the Tailwind Play script by design; the browser
    here must load nothing from outside, so the detection copy drops that
    one line, after checking it is the template's line and stands where
    the template puts it (in the head, after its comment)."""
    markup = standalone(page)
    if page.backend != "html-cdn":
        return markup
    head = markup[: markup.index("</head>")]
    comment = head.find("<!-- Play CDN:")
    lines = CDN_LINE.findall(head)
    if comment < 0 or len(lines) != 1 or head.index(lines[0]) < comment:
        raise AssertionError(f"{page.label}: the CDN script line is not where the template puts it")
    return markup.replace(lines[0], "\n", 1)


def chromium_flags(profile: Path) -> list[str]:
    return [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-quic",
        "--disable-extensions",
        "--disable-default-apps",
        "--no-default-browser-check",
        "--mute-audio",
        "--disable-breakpad",
        "--disable-features=MediaRouter,Translate,OptimizationHints,DialMediaRouteProvider",
        # No name resolves: a page that tried to reach a host fails locally
        # instead of sending anything off the machine.
        "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
        f"--user-data-dir={profile}",
        "--virtual-time-budget=10000",
        "--run-all-compositor-stages-before-draw",
        "--dump-dom",
    ]


COLLECTOR = r"""
window.addEventListener('load', function () {
  // Late enough for every frame's probe to have finished its inspection.
  setTimeout(function () {
    var out = {};
    var frames = document.getElementsByTagName('iframe');
    for (var i = 0; i < frames.length; i++) {
      var name = frames[i].getAttribute('data-name');
      try {
        var root = frames[i].contentDocument.documentElement;
        out[name] = root.getAttribute('data-vell-done') === 'yes'
          ? JSON.parse(root.getAttribute('data-vell-hits'))
          : null;
      } catch (e) {
        out[name] = null;
      }
    }
    document.getElementById('results').textContent = JSON.stringify(out);
  }, 1500);
});
"""


def index_page(names: list[str], collector: str = COLLECTOR, frame_style: str = "") -> str:
    style = f' style="{frame_style}"' if frame_style else ""
    frames = "\n".join(
        f'<iframe data-name="{html.escape(n)}" src="pages/{html.escape(n)}.html"{style}></iframe>' for n in names
    )
    return (
        '<!doctype html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n<title>probe</title>\n'
        f"<script>{collector}</script>\n</head>\n<body>\n<pre id=\"results\"></pre>\n{frames}\n</body>\n</html>\n"
    )


RESULTS = re.compile(r'<pre id="results">(.*?)</pre>', re.DOTALL)


class _Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def _run_in_frames(named_pages: dict[str, str], index: str, files: dict[str, str] = {},
                   flags: list[str] = [], what: str = "the probe") -> dict:
    """Serves the pages (already prepared) and `files` from a loopback
    server, loads `index` (whose collector writes a JSON object of results
    by frame name) in one headless Chromium and returns that object. A page
    without a result is an error of the check, never a clean page."""
    for name in named_pages:
        if not re.fullmatch(r"[A-Za-z0-9._-]+", name):
            raise ValueError(f"page name {name!r} is not a plain file name")
    with tempfile.TemporaryDirectory(prefix="vell-frames-") as tmp:
        work = Path(tmp)
        (work / "site" / "pages").mkdir(parents=True)
        for name, page_html in named_pages.items():
            (work / "site" / "pages" / f"{name}.html").write_text(page_html, encoding="utf-8")
        for name, text in files.items():
            (work / "site" / name).write_text(text, encoding="utf-8")
        (work / "site" / "index.html").write_text(index, encoding="utf-8")
        handler = functools.partial(_Quiet, directory=str(work / "site"))
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        try:
            url = f"http://127.0.0.1:{server.server_address[1]}/index.html"
            run = subprocess.run(
                [chromium(), *chromium_flags(work / "profile"), *flags, url],
                capture_output=True,
                text=True,
                timeout=600,
            )
        finally:
            server.shutdown()
            server.server_close()
    found = RESULTS.search(run.stdout)
    if not found:
        raise RuntimeError(f"Chromium gave no results (exit {run.returncode}): {run.stderr[-1500:]}")
    results = json.loads(html.unescape(found.group(1)))
    silent = sorted(name for name in named_pages if results.get(name) is None)
    if silent:
        raise RuntimeError(f"{what} did not report for: {', '.join(silent)}")
    return {name: results[name] for name in named_pages}


def probe_all(named_pages: dict[str, str]) -> dict[str, list[str]]:
    """Loads the detection copy of every page in one headless Chromium and
    returns what each page's probe recorded.

    Chromium takes seconds to start, so the pages share one browser: each
    is a frame of an index page, served from a loopback server so that the
    index may read what the frames' probes wrote. The index's collector is
    the harness's own script; the pages never see it. A page whose probe
    never reported (it did not run, or the page navigated away) is an error
    of the check, never a clean page."""
    copies = {name: detection_copy(page_html) for name, page_html in named_pages.items()}
    return _run_in_frames(copies, index_page(list(named_pages)))


# --- axe-core in headless Chromium: can every reader use the page? ----------

AXE_JS = ROOT / "node_modules" / "axe-core" / "axe.min.js"
SCHEMES = ("light", "dark")

# Runs the accessibility rules once the page has loaded and leaves the
# serious and critical violations in an attribute of the root element.
AXE_RUNNER = r"""
window.addEventListener('load', function () {
  var root = document.documentElement;
  function done(found) { root.setAttribute('data-vell-axe', JSON.stringify(found)); }
  axe.run(document, {resultTypes: ['violations']}).then(function (result) {
    done(result.violations.filter(function (v) {
      return v.impact === 'serious' || v.impact === 'critical';
    }).map(function (v) {
      return {id: v.id, impact: v.impact, help: v.help, nodes: v.nodes.slice(0, 3).map(function (n) {
        return {target: n.target.join(' '), html: n.html.slice(0, 200), summary: n.failureSummary};
      })};
    }));
  }, function (error) { done([{id: 'axe-failed', impact: 'critical', help: String(error), nodes: []}]); });
});
"""

# Waits until every frame's run has reported (or a minute of the page's own
# time has passed), then writes what they found.
AXE_COLLECTOR = r"""
window.addEventListener('load', function () {
  var rounds = 0;
  function collect() {
    var out = {}, pending = 0;
    var frames = document.getElementsByTagName('iframe');
    for (var i = 0; i < frames.length; i++) {
      var name = frames[i].getAttribute('data-name');
      try {
        var found = frames[i].contentDocument.documentElement.getAttribute('data-vell-axe');
        if (found === null) { pending++; out[name] = null; } else { out[name] = JSON.parse(found); }
      } catch (e) { out[name] = null; }
    }
    if (pending && rounds++ < 600) { setTimeout(collect, 100); return; }
    document.getElementById('results').textContent = JSON.stringify(out);
  }
  setTimeout(collect, 100);
});
"""


def axe_copy(page_html: str) -> str:
    """The page with axe-core and its runner as the first scripts of its head."""
    tag = '<script src="/axe.min.js"></script><script>' + AXE_RUNNER + "</script>"
    match = re.search(r"<head[^>]*>", page_html, re.IGNORECASE)
    if not match:
        raise AssertionError("the page has no <head>")
    return page_html[: match.end()] + tag + page_html[match.end() :]


def axe_all(named_pages: dict[str, str], scheme: str) -> dict[str, list[dict]]:
    """The serious and critical axe-core violations of every page, with the
    browser set to the light or the dark colour scheme; all pages in one
    headless Chromium. Frames are a desktop window's size so that contrast
    is judged on the layout a reader sees."""
    if scheme not in SCHEMES:
        raise ValueError(scheme)
    flags = [f"--blink-settings=preferredColorScheme={0 if scheme == 'dark' else 1}", "--virtual-time-budget=120000"]
    copies = {name: axe_copy(page_html) for name, page_html in named_pages.items()}
    index = index_page(list(named_pages), AXE_COLLECTOR, "width:1280px;height:2400px")
    return _run_in_frames(copies, index, {"axe.min.js": AXE_JS.read_text(encoding="utf-8")}, flags, "axe-core")


def axe_report(found: dict[str, list[dict]], scheme: str) -> str:
    lines = []
    for name, violations in sorted(found.items()):
        for v in violations:
            lines.append(f"{name} [{scheme}]: {v['impact']} {v['id']}: {v['help']}")
            for node in v["nodes"]:
                summary = " ".join((node.get("summary") or "").split())
                lines.append(f"    at {node['target']}: {node['html']}\n      {summary[:300]}")
    return "\n".join(lines)


def chromium() -> str:
    return shutil.which("chromium") or "chromium"


def missing_tools() -> list[str]:
    missing = []
    if not shutil.which("openssl"):
        missing.append("openssl")
    if not shutil.which("java"):
        missing.append("java")
    if not VNU_JAR.is_file():
        missing.append(str(VNU_JAR.relative_to(ROOT)))
    if not AXE_JS.is_file():
        missing.append(str(AXE_JS.relative_to(ROOT)))
    if not shutil.which("chromium"):
        missing.append("chromium")
    return missing


# --- headless Chromium: does a page work under its own policy? ---------------

# What the CDN's stylesheet generator does that a policy can forbid: it runs
# from its own origin and writes the styles it generates into an inline
# <style>. The stand-in does both and marks the page when the style took.
CDN_STAND_IN = r"""
(function () {
  var style = document.createElement('style');
  style.textContent = 'html { scroll-padding-top: 7px; }';
  document.head.appendChild(style);
  document.addEventListener('DOMContentLoaded', function () {
    var styled = getComputedStyle(document.documentElement).scrollPaddingTop === '7px';
    document.documentElement.setAttribute('data-cdn-styled', styled ? 'yes' : 'no');
  });
})();
"""


@dataclass
class PolicyRun:
    """One page loaded under a policy: the violations the browser reported
    and the document as it stood after load."""

    reports: list
    dom: str


class _PolicyServer(http.server.BaseHTTPRequestHandler):
    """Serves each page with its policy as a response header, so that every
    directive applies (a policy in a meta element ignores frame-ancestors),
    and collects the violation reports the policy asks the browser for."""

    pages: dict = {}
    reports: dict = {}
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def do_GET(self):
        name = self.path.removeprefix("/pages/").removesuffix(".html")
        if name not in self.pages:
            self.send_error(404)
            return
        markup, policy = self.pages[name]
        body = markup.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Security-Policy", f"{policy}; report-uri /report/{name}")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        name = self.path.removeprefix("/report/")
        try:
            report = json.loads(body).get("csp-report", {})
        except ValueError:
            report = {"unreadable": body[:200].decode("utf-8", "replace")}
        with self.lock:
            self.reports.setdefault(name, []).append(report)
        self.send_response(204)
        self.end_headers()


class _StandIn(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        body = CDN_STAND_IN.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/javascript")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def _serve(server) -> threading.Thread:
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    return thread


def _stand_in_server(folder: Path):
    """An https server for the CDN's host, with a certificate made for this
    run only; the browser is told to accept it."""
    import ssl

    key, cert = folder / "key.pem", folder / "cert.pem"
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out", str(cert),
         "-days", "1", "-subj", "/CN=vell-cdn-stand-in"],
        check=True, capture_output=True, timeout=60,
    )
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _StandIn)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    return server


def load_under_policy(pages: dict[str, tuple[str, str]], cdn_host: str, workers: int = 4) -> dict[str, PolicyRun]:
    """Loads every (markup, policy) page on its own in headless Chromium, a
    few browsers at a time, and returns what each reported. `cdn_host`
    resolves to a local stand-in of the CDN; every other name but the
    loopback server's resolves nowhere."""
    from concurrent.futures import ThreadPoolExecutor

    for name in pages:
        if not re.fullmatch(r"[A-Za-z0-9._-]+", name):
            raise ValueError(f"page name {name!r} is not a plain file name")
    if not re.fullmatch(r"[A-Za-z0-9.-]+", cdn_host):
        raise ValueError(f"CDN host {cdn_host!r} is not a plain host name")
    handler = type("Handler", (_PolicyServer,), {"pages": dict(pages), "reports": {}})
    with tempfile.TemporaryDirectory(prefix="vell-csp-") as tmp:
        work = Path(tmp)
        site = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        cdn = _stand_in_server(work)
        _serve(site)
        _serve(cdn)
        rules = f"MAP {cdn_host} 127.0.0.1:{cdn.server_address[1]}, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"

        def load(name: str) -> str:
            flags = [f for f in chromium_flags(work / f"profile-{name}") if not f.startswith("--host-resolver-rules=")]
            run = subprocess.run(
                [chromium(), *flags, f"--host-resolver-rules={rules}", "--ignore-certificate-errors",
                 f"http://127.0.0.1:{site.server_address[1]}/pages/{name}.html"],
                capture_output=True,
                text=True,
                timeout=300,
            )
            if "<html" not in run.stdout:
                raise RuntimeError(f"Chromium gave no document for {name} (exit {run.returncode}): {run.stderr[-1500:]}")
            return run.stdout

        try:
            with ThreadPoolExecutor(max_workers=workers) as pool:
                doms = dict(zip(pages, pool.map(load, pages)))
        finally:
            for server in (site, cdn):
                server.shutdown()
                server.server_close()
    return {name: PolicyRun(handler.reports.get(name, []), doms[name]) for name in pages}


def violation_text(report: dict) -> str:
    return f"{report.get('effective-directive')} blocked {report.get('blocked-uri')!r}" + (
        f" at line {report['line-number']}" if "line-number" in report else "")
