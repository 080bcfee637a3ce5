#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time, building it first if needed.
#
#   bash fuzz/run.sh TARGET SECONDS     e.g. fuzz/run.sh analyse_app 60
#   bash fuzz/run.sh all SECONDS        every target in turn, SECONDS each
#   bash fuzz/run.sh list               the target names
#
# TARGET is analyse_core, analyse_app, compile_html, compile_html_cdn,
# compile_html_bare or compile_html_fragment (the compile targets exist once
# the compile driver does). The build lives in $VELL_FUZZ_DIR (default
# build/fuzz) and needs clang++ ($VELL_FUZZ_CXX, default clang++-14) with
# libFuzzer. The working corpus grows in $VELL_FUZZ_DIR/corpus/TARGET; a
# failing input is written to $VELL_FUZZ_DIR/artifacts/TARGET/. Every input
# under fuzz/regressions/ is replayed before fuzzing starts. The exit status
# is libFuzzer's: non-zero on a crash, leak, sanitizer report, a 2 s timeout
# or a run over 2 GB.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${VELL_FUZZ_DIR:-$ROOT/build/fuzz}
CXX=${VELL_FUZZ_CXX:-clang++-14}
JOBS=${VELL_JOBS:-4}

if [[ $# -lt 1 ]]; then
  sed -n '2,16p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi

configure() {
  if [[ ! -f $BUILD/CMakeCache.txt ]]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVELL_FUZZ=ON -DVELL_TESTS=OFF -DVELL_PYTHON=OFF >/dev/null
  fi
}

targets() {
  configure
  # Make lists "... fuzz_x", Ninja "fuzz_x: phony".
  cmake --build "$BUILD" --target help | sed -n 's/^\(\.\.\. \)\{0,1\}fuzz_\([a-z_]*\)\( .*\|:.*\)\{0,1\}$/\2/p' | sort -u
}

run_one() {
  local name=${1#fuzz_} seconds=$2
  local bin=$BUILD/fuzz/fuzz_$name
  configure
  cmake --build "$BUILD" -j "$JOBS" --target "fuzz_$name" >/dev/null
  local corpus=$BUILD/corpus/$name artifacts=$BUILD/artifacts/$name/
  mkdir -p "$corpus" "$artifacts"
  local -a seeds=()
  for dir in "$ROOT/fuzz/seeds" "$ROOT/examples" "$ROOT/tests/fixtures" "$ROOT/fuzz/regressions"; do
    [[ -d $dir ]] && seeds+=("$dir")
  done
  local -a common=(-timeout=2 -rss_limit_mb=2048 -max_len=16384 "-artifact_prefix=$artifacts")
  # Known breakers first: a regression fails fast, before any new search.
  mapfile -t old < <(find "$ROOT/fuzz/regressions" -type f ! -name '*.md' 2>/dev/null | sort)
  if ((${#old[@]})); then
    echo "== fuzz_$name: replaying ${#old[@]} regression input(s)"
    "$bin" "${common[@]}" "${old[@]}"
  fi
  echo "== fuzz_$name: ${seconds} s"
  "$bin" "${common[@]}" -max_total_time="$seconds" -print_final_stats=1 \
    -dict="$ROOT/fuzz/vell.dict" "$corpus" "${seeds[@]}"
}

case $1 in
  list) targets ;;
  all)
    for t in $(targets); do run_one "$t" "${2:?SECONDS}"; done ;;
  *) run_one "$1" "${2:?SECONDS}" ;;
esac
