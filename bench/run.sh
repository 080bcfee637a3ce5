#!/usr/bin/env bash
# The benchmark: builds a release tree with the Google Benchmark program,
# generates the pages, measures, prints one table and the hostile shapes'
# table (bench/hostile.py), and keeps both under bench/results/<date>.txt.
#
#   bash bench/run.sh
#
# Installs what it needs from Debian when missing (libbenchmark-dev, the
# cmark and md4c libraries, valgrind, and the build's own packages via
# scripts/setup.sh). The tree lives in $VELL_BENCH_DIR (default build/bench).
# The time figures are best runs, which a loaded machine still disturbs; the
# instruction counts are not disturbed.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${VELL_BENCH_DIR:-$ROOT/build/bench}
JOBS=${VELL_JOBS:-$(nproc)}
PYTHON=${VELL_PYTHON:-/usr/bin/python3}

bash "$ROOT/scripts/setup.sh" libbenchmark-dev libcmark-dev libmd4c-dev libmd4c-html0-dev valgrind pkg-config

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVELL_TESTS=OFF -DVELL_BENCH=ON \
  -DPython3_EXECUTABLE="$PYTHON" >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target _vell vell_bench >/dev/null

"$PYTHON" "$ROOT/bench/gen.py" "$BUILD/pages"
mkdir -p "$ROOT/bench/results"
result=$ROOT/bench/results/$(date -u +%Y-%m-%d).txt
PYTHONPATH=$BUILD/python "$PYTHON" "$ROOT/bench/measure.py" "$BUILD/pages" "$BUILD/bench/vell_bench" | tee "$result"
echo | tee -a "$result"
PYTHONPATH=$BUILD/python "$PYTHON" "$ROOT/bench/hostile.py" | tee -a "$result"
echo "saved: ${result#"$ROOT"/}"
