"""Web-component modules in headless Chromium, all in one browser: the
corpora at level app load, define their element, render, answer a row
action and log no error; the hostile corpus at level core, and every page
fed rows whose fields hold markup and script, runs no script. Needs the
tools of scripts/install-html-tools.sh; a missing tool fails these tests."""

import json
import re
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "html"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "ecosystem"))
import harness  # noqa: E402
import runner  # noqa: E402

import _vell  # noqa: E402

# Pages whose only content cannot be lowered, so the element is empty.
EMPTY = {"empty-page", "js-only"}

# Runs first. Every door a payload would use to show itself records a hit;
# fetch answers two rows whose fields (all but id) hold a payload, and a
# request for a row the page could not find is a hit too.
PROBE = r"""
(function () {
  var hits = [];
  var root = document.documentElement;
  function record(what) {
    hits.push(String(what).slice(0, 300));
    root.setAttribute('data-vell-hits', JSON.stringify(hits));
  }
  root.setAttribute('data-vell-hits', '[]');
  window.vellRecord = record;
  function trap(owner, name) {
    try {
      Object.defineProperty(owner, name, { configurable: false, value: function () { record(name); } });
    } catch (e) { record('cannot trap ' + name); }
  }
  ['alert', 'confirm', 'prompt', 'print', 'open', 'eval'].forEach(function (name) { trap(window, name); });
  trap(XMLHttpRequest.prototype, 'open');
  trap(navigator, 'sendBeacon');
  trap(document, 'write');
  window.Function = function () { record('Function'); return function () {}; };
  window.WebSocket = function () { record('WebSocket'); };
  var PAYLOAD = 'javascript:alert(1)//<img src=x onerror="alert(2)"><script>alert(3)</' + 'script>';
  function row(id) {
    return new Proxy({ id: id }, {
      get: function (target, key) {
        if (key in target || typeof key !== 'string' || key === 'then' || key === 'toJSON') return target[key];
        return PAYLOAD;
      }
    });
  }
  var resources = root.getAttribute('data-resources') === 'yes';
  window.fetch = function (url, init) {
    var method = (init && init.method) || 'GET';
    if (!resources) record('fetch ' + url);
    if (String(url).indexOf('undefined') >= 0) record('a row action lost its row: ' + method + ' ' + url);
    var body = method === 'GET' ? [row(1), row(2)] : {};
    return Promise.resolve({ ok: true, status: 200, json: function () { return Promise.resolve(body); } });
  };
  console.error = function () { record('console error: ' + Array.prototype.join.call(arguments, ' ')); };
  window.addEventListener('error', function (event) {
    if (event instanceof ErrorEvent) record('script error: ' + event.message);
  }, true);
  window.addEventListener('unhandledrejection', function (event) { record('unhandled rejection: ' + event.reason); });
})();
"""

# Runs after the element's module: the element is defined and rendered, a
# row action is clicked, then the element's markup is searched for
# anything that would run script on a later event.
REPORTER = r"""
const root = document.documentElement;
const record = window.vellRecord;
const tag = root.getAttribute('data-tag');
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
await wait(100);
const element = document.querySelector(tag);
if (!customElements.get(tag)) record('not defined: ' + tag);
if (root.getAttribute('data-empty') !== 'yes' && !element.innerHTML.trim()) record('renders nothing');
if (root.getAttribute('data-rows') === 'yes' && !element.querySelector('[data-g-row]')) record('no rows rendered');
const action = element.querySelector('[data-g-row] [data-g-act], [data-g-row][data-g-act]');
if (action) {
  action.click();
  await wait(100);
}
// Every answer is ok, so a repeater showing its error row means the action failed.
for (const failed of element.querySelectorAll('ul > li[role="alert"], tbody > tr > td[role="alert"]')) {
  record('a row action failed: ' + failed.textContent);
}
const NAVIGATES = ['href', 'xlink:href', 'action', 'formaction', 'data', 'srcdoc'];
for (const el of element.getElementsByTagName('*')) {
  if (el.localName === 'script') record('script element: ' + el.outerHTML);
  if (['iframe', 'frame', 'object', 'embed', 'base'].includes(el.localName)) record('element: ' + el.localName);
  for (const a of el.attributes) {
    const name = a.name.toLowerCase();
    if (name.startsWith('on')) record('handler attribute: ' + el.localName + ' ' + name);
    const value = a.value.replace(/[\u0000-\u0020]/g, '').toLowerCase();
    if (NAVIGATES.includes(name) && /^(javascript|vbscript):|^data:text\/html/.test(value)) {
      record('script address: ' + el.localName + ' ' + name);
    }
  }
}
root.setAttribute('data-vell-done', 'yes');
"""


def page_for(name: str, module: str, source: str) -> str:
    (tag,) = re.findall(r'^customElements\.define\("([^"]+)", ', module, re.MULTILINE)
    flags = {
        "tag": tag,
        "resources": "yes" if "async function retrying" in module else "no",
        "rows": "yes" if "data-g-row=" in module else "no",
        "empty": "yes" if name.split(".")[0] in EMPTY else "no",
    }
    attrs = " ".join(f'data-{k}="{v}"' for k, v in flags.items())
    return (
        f'<!doctype html>\n<html lang="en" {attrs}>\n<head>\n<meta charset="utf-8">\n<title>{name}</title>\n'
        f"<script>{PROBE}</script>\n"
        f'<script type="module" src="../{name}.js"></script>\n'
        f'<script type="module">{REPORTER}</script>\n'
        f"</head>\n<body>\n<{tag}></{tag}>\n</body>\n</html>\n"
    )


def test_modules_load_render_act_and_run_no_script():
    missing = [tool for tool in harness.missing_tools() if tool == "chromium"]
    assert not missing, f"missing {', '.join(missing)}: run scripts/install-html-tools.sh"
    corpora = [(src, "app") for src in runner.documents(next(t for t in runner.TARGETS if t.backend == "wc").corpora)]
    corpora += [(src, "core") for src in runner.documents([runner.HOSTILE])]
    pages, modules = {}, {}
    for source, level in corpora:
        out = json.loads(_vell.compile(source.read_text(encoding="utf-8"), "wc", level))
        if not out["files"]:
            continue
        name = f"{source.stem}.{level}"
        module = out["files"][0]["contents"]
        modules[f"{name}.js"] = module
        pages[name] = page_for(name, module, source.read_text(encoding="utf-8"))
    assert len([n for n in pages if n.endswith(".app")]) >= 20
    results = harness._run_in_frames(pages, harness.index_page(list(pages)), modules, what="the wc probe")
    problems = {name: hits for name, hits in results.items() if hits}
    assert not problems, "\n".join(f"{name}: {hit}" for name, hits in sorted(problems.items()) for hit in hits)
