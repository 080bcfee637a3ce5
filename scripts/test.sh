#!/usr/bin/env bash
# Every test: the C++ unit tests, the Python tests against the installed
# `_vell`, an import of the same module in every other CPython 3.11+ found
# here; then one clang build with AddressSanitizer and
# UndefinedBehaviorSanitizer that runs the C++ unit tests, the Python tests
# (all but the browser and validator ones) against its own module, and every
# libFuzzer target for $VELL_FUZZ_SECONDS seconds (30 to 60 by the cores).
# The sanitizer tree builds while the release module's Python tests run,
# which leave most cores idle; its log is shown when it fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
start=$SECONDS
step() { echo "== $* ($((SECONDS - start)) s)"; }

bash "$ROOT/scripts/setup.sh" python3-pytest-xdist
bash "$ROOT/scripts/install-html-tools.sh"

step "release build: $BUILD_DIR"
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DPython3_EXECUTABLE="$PYTHON" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error -j "$JOBS"

asan_log=$ROOT/build/asan-build.log
mkdir -p "$(dirname "$asan_log")"
step "sanitizer build (clang, ASan+UBSan, fuzz targets), in the background: $ASAN_DIR"
# Line tables are all the sanitizers' reports need, and build much faster
# than full debug information.
(cmake -S "$ROOT" -B "$ASAN_DIR" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" -DVELL_FUZZ=ON -DPython3_EXECUTABLE="$PYTHON" \
  && cmake --build "$ASAN_DIR" -j "$JOBS") >"$asan_log" 2>&1 &
asan_build=$!
trap 'kill "$asan_build" 2>/dev/null || true' EXIT

step "python package: $VENV"
VELL_BUILD_DIR=$BUILD_DIR install_package
# The installed module is the one under test, not the build tree's copy.
# The tests run in workers on half the cores, as the sanitizer tree builds
# beside them; the browser and Node checks that take most of the time wait
# on their own processes.
(cd "$ROOT/tests" && "$VENV/bin/python" -m pytest -q -p no:cacheprovider -n $(((JOBS + 1) / 2)) --dist load \
  "$ROOT/tests/python")

step "stable ABI: the same module in other interpreters"
module_dir=$BUILD_DIR/python
declare -A seen=()
for python in /usr/bin/python3.* /usr/local/bin/python3.* "${PYENV_ROOT:-${HOME:-/root}/.pyenv}"/versions/*/bin/python3; do
  [[ -x $python && $python != *-config ]] || continue
  version=$("$python" -c 'import sys; print(sys.version.split()[0]); sys.exit(sys.version_info < (3, 11))' 2>/dev/null) \
    || continue
  [[ -z ${seen[$version]:-} ]] || continue
  seen[$version]=1
  "$python" -I -c 'import sys; sys.path.insert(0, sys.argv[1]); import _vell
assert _vell.version() == "0.1.0" and _vell.check("\tp").startswith("[{\"code\":\"VELL0001\"")
print("  %s: %s" % (sys.version.split()[0], _vell.__file__))' "$module_dir"
done
if ((${#seen[@]} == 0)); then echo "no CPython 3.11+ found" >&2; exit 1; fi

step "waiting for the sanitizer build"
if ! wait "$asan_build"; then
  tail -n 200 "$asan_log"
  echo "the sanitizer build failed; its whole log is $asan_log" >&2
  exit 1
fi
trap - EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$ASAN_DIR" --output-on-failure --no-tests=error -j "$JOBS"

step "python tests against the sanitizer build's module"
# The interpreter is not instrumented, so the runtime is preloaded; CPython
# keeps memory alive until exit by design, so leaks are looked for in the
# C++ tests and the fuzzers only. Chromium and the validator run as their
# own processes and gain nothing here, and neither do the ecosystem's Node
# tools.
(cd "$ROOT/tests" && LD_PRELOAD=$(clang++-14 -print-file-name=libclang_rt.asan-x86_64.so) \
  ASAN_OPTIONS=detect_leaks=0:strict_string_checks=1 VELL_MODULE_DIR="$ASAN_DIR/python" \
  "$PYTHON" -m pytest -q -p no:cacheprovider -n $((JOBS < 4 ? JOBS : 4)) --dist load "$ROOT/tests/python" --ignore="$ROOT/tests/python/test_html_tools.py" \
  --ignore="$ROOT/tests/python/test_csp.py" --ignore="$ROOT/tests/python/test_ecosystem.py" \
  --ignore="$ROOT/tests/python/test_wc_browser.py")

# Every target runs at least 30 s, in rounds of $JOBS at a time: about a
# minute and a half of wall time from 6 cores up, where each target gets
# 90 s over its rounds (up to 60 s), and 30 s a round on fewer.
targets=$(VELL_FUZZ_DIR=$ASAN_DIR bash "$ROOT/fuzz/run.sh" list | wc -l)
rounds=$(((targets + JOBS - 1) / JOBS))
fuzz_seconds=${VELL_FUZZ_SECONDS:-$((90 / rounds))}
((fuzz_seconds >= 30)) || fuzz_seconds=30
((fuzz_seconds <= 60)) || fuzz_seconds=60
step "fuzzing, $targets targets, $fuzz_seconds s each, $JOBS at a time"
VELL_FUZZ_DIR=$ASAN_DIR VELL_JOBS=$JOBS bash "$ROOT/fuzz/run.sh" all "$fuzz_seconds"

step "all tests passed"
