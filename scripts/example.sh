#!/usr/bin/env bash
# Installs what is needed, builds and installs `_vell`, compiles the example
# page to static HTML, writes the file and prints the diagnostics.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

bash "$ROOT/scripts/setup.sh"
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DPython3_EXECUTABLE="$PYTHON" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target _vell
VELL_BUILD_DIR=$BUILD_DIR install_package

page=${1:-$ROOT/examples/todo.vell}
out=${2:-$ROOT/build/out}
mkdir -p "$out"
"$VENV/bin/python" - "$page" "$out" <<'PY'
import json, pathlib, sys
import _vell

page, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
result = json.loads(_vell.compile(page.read_text(encoding="utf-8"), backend="html"))
for d in result["diagnostics"]:
    print(f"{page}:{d['line']}:{d['column']}: {d['severity']} {d['code']}: {d['message']}")
for f in result["files"]:
    target = out / f["path"]
    target.write_text(f["contents"], encoding="utf-8")
    print(f"wrote {target} ({len(f['contents'].encode())} bytes)")
# An Error means nothing was written: the page needs fixing first.
sys.exit(0 if result["files"] else 1)
PY
