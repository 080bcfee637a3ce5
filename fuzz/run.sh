#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time, building it first if needed.
#
#   bash fuzz/run.sh TARGET SECONDS     e.g. fuzz/run.sh analyse_app 60
#   bash fuzz/run.sh all SECONDS        every target, SECONDS each, $VELL_JOBS
#                                       at a time (default: the cpu count)
#   bash fuzz/run.sh list               the target names
#
# TARGET is one of `list`'s names: analyse_core, analyse_app, check, fix,
# repair, format, capabilities, registry, and compile_BACKEND for every
# backend (compile_react, compile_html_cdn, compile_mcp_ui, ...).
# The build lives in $VELL_FUZZ_DIR (default
# build/fuzz) and needs clang++ ($VELL_FUZZ_CXX, default clang++-14) with
# libFuzzer. The working corpus grows in $VELL_FUZZ_DIR/corpus/TARGET; a
# failing input is written to $VELL_FUZZ_DIR/artifacts/TARGET/. Every input
# under fuzz/regressions/ is replayed before fuzzing starts. The seeds are
# every page of fuzz/seeds, the fixtures and the test corpora, each at both
# levels (the targets that take a level read core from an odd first byte).
# The exit status is libFuzzer's: non-zero on a crash, leak, sanitizer
# report, a broken property, an input slower than $VELL_FUZZ_TIMEOUT s
# (default 10: the sanitized build on a shared machine runs the 80 KB
# repeated inputs in about a second) or a run over 2 GB.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${VELL_FUZZ_DIR:-$ROOT/build/fuzz}
CXX=${VELL_FUZZ_CXX:-clang++-14}
JOBS=${VELL_JOBS:-$(nproc)}

if [[ $# -lt 1 ]]; then
  sed -n '2,22p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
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
  cmake --build "$BUILD" --target help | sed -n 's/^\(\.\.\. \)\{0,1\}fuzz_\([a-z0-9_]*\)\( .*\|:.*\)\{0,1\}$/\2/p' | sort -u
}

# Every page the project holds, flat in $BUILD/seeds, each once as written
# and once at the other level: a page that starts with a comment (an odd
# byte) is read at core, so a blank line in front reads it at app, and a
# comment in front reads a page that starts with `page` at core.
gather_seeds() {
  local dir=$BUILD/seeds.new file name first
  rm -rf "$dir"
  mkdir -p "$dir"
  while IFS= read -r file; do
    name=${file#"$ROOT"/}
    name=${name//\//_}
    cp "$file" "$dir/$name"
    first=$(od -An -tu1 -N1 "$file" | tr -d ' ')
    if (( ${first:-0} % 2 )); then
      { echo; cat "$file"; } >"$dir/app_$name"
    else
      { echo "// at core"; cat "$file"; } >"$dir/core_$name"
    fi
  done < <(find "$ROOT/fuzz/seeds" "$ROOT/tests/fixtures" "$ROOT/tests/html" "$ROOT/tests/ecosystem/corpus" \
    "$ROOT/tests/python" -name '*.vell' -type f 2>/dev/null | sort)
  rm -rf "$BUILD/seeds"
  mv "$dir" "$BUILD/seeds"
}

run_one() {
  local name=${1#fuzz_} seconds=$2
  local bin=$BUILD/fuzz/fuzz_$name
  if [[ -z ${VELL_FUZZ_BUILT:-} ]]; then
    configure
    cmake --build "$BUILD" -j "$JOBS" --target "fuzz_$name" >/dev/null
  fi
  local corpus=$BUILD/corpus/$name artifacts=$BUILD/artifacts/$name/
  mkdir -p "$corpus" "$artifacts"
  [[ -n ${VELL_FUZZ_BUILT:-} ]] || gather_seeds
  local -a common=("-timeout=${VELL_FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 -max_len=16384 "-artifact_prefix=$artifacts")
  # Known breakers first: a regression fails fast, before any new search.
  mapfile -t old < <(find "$ROOT/fuzz/regressions" -type f ! -name '*.md' 2>/dev/null | sort)
  if ((${#old[@]})); then
    echo "== fuzz_$name: replaying ${#old[@]} regression input(s)"
    "$bin" "${common[@]}" "${old[@]}"
  fi
  echo "== fuzz_$name: ${seconds} s"
  # Inputs may grow to the full length at once: the shapes that cost most
  # are long ones, which the gradual growth would reach only late.
  "$bin" "${common[@]}" -max_total_time="$seconds" -print_final_stats=1 -len_control=0 \
    -dict="$ROOT/fuzz/vell.dict" "$corpus" "$BUILD/seeds" "$ROOT/fuzz/regressions"
}

# Runs every target, JOBS at a time, each into its own log; prints each log's
# summary as the target ends and the whole log of a failed one. Fails if any
# target failed.
run_all() {
  local seconds=$1 logs=$BUILD/logs
  local -a names
  mapfile -t names < <(targets)
  # Built up front, so the timed runs do not compete with the compiler.
  cmake --build "$BUILD" -j "$JOBS" --target "${names[@]/#/fuzz_}" >/dev/null
  mkdir -p "$logs"
  gather_seeds
  local -A pids=()
  local failed=() name
  report() {
    local name=$1 status=$2
    if ((status == 0)); then
      echo "== fuzz_$name: ok, $(grep -Eo 'stat::number_of_executed_units: [0-9]+' "$logs/$name.log" | grep -Eo '[0-9]+$' || echo '?') executions"
    else
      echo "== fuzz_$name: FAILED (exit $status); its log:"
      cat "$logs/$name.log"
      failed+=("$name")
    fi
  }
  reap() {
    local pid status=0 n
    wait -n -p pid "${pids[@]}" || status=$?
    for n in "${!pids[@]}"; do
      if [[ ${pids[$n]} == "$pid" ]]; then report "$n" "$status"; unset "pids[$n]"; fi
    done
  }
  for name in "${names[@]}"; do
    while ((${#pids[@]} >= JOBS)); do reap; done
    VELL_FUZZ_BUILT=1 run_one "$name" "$seconds" >"$logs/$name.log" 2>&1 &
    pids[$name]=$!
  done
  while ((${#pids[@]})); do reap; done
  if ((${#failed[@]})); then
    echo "fuzz: failed: ${failed[*]}; the failing inputs are in $BUILD/artifacts/" >&2
    return 1
  fi
}

case $1 in
  list) targets ;;
  all) run_all "${2:?SECONDS}" ;;
  *) run_one "$1" "${2:?SECONDS}" ;;
esac
