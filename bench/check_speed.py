"""How many MB/s `check` reaches on a generated source of about 10 MB.

Usage: python3 bench/check_speed.py [MEGABYTES]   (with `_vell` importable,
e.g. PYTHONPATH=build/release/python). Not a test: it prints figures only.
"""

import sys
import time
from pathlib import Path

import _vell

ROOT = Path(__file__).resolve().parents[1]


def generated(megabytes):
    # The example page's element tree, repeated under numbered sections, so the
    # text has the mix of directives, bindings, actions and prose a page has.
    page = (ROOT / "examples" / "todo.vell").read_text(encoding="utf-8")
    head, _, body = page.partition("\nnav ")
    body = "nav " + body
    parts = [head, "\n"]
    size = len(head)
    i = 0
    target = megabytes * 1_000_000
    while size < target:
        block = body.replace("#tasks", f"#tasks{i}").replace("#about", f"#about{i}")
        parts.append(block)
        size += len(block.encode())
        i += 1
    return "".join(parts)


def main():
    megabytes = float(sys.argv[1]) if len(sys.argv) > 1 else 10
    source = generated(megabytes)
    size = len(source.encode())
    _vell.check(source[:10_000])  # builds the vocabulary once
    best = float("inf")
    for _ in range(3):
        start = time.perf_counter()
        result = _vell.check(source)
        best = min(best, time.perf_counter() - start)
    print(f"{_vell.__file__}")
    print(f"source: {size / 1e6:.1f} MB, {source.count(chr(10))} lines; result: {len(result)} bytes")
    print(f"check: {best:.3f} s, {size / 1e6 / best:.1f} MB/s")


if __name__ == "__main__":
    main()
