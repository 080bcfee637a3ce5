#!/usr/bin/env bash
# The long fuzz: every target until it has spent CPU_SECONDS of processor
# time (not wall time: on a loaded machine the two differ by a large
# factor), $VELL_JOBS (default 4) at a time under `nice -n 19`, each stopped
# at the latest at the wall-clock time DEADLINE (anything `date -d` reads)
# and, with $VELL_FUZZ_WALL set, after that many seconds of its own wall
# time, so that on a loaded machine every target still gets its turn.
#
#   bash fuzz/long.sh CPU_SECONDS [DEADLINE] [TARGET...]
#
# The targets must be built (fuzz/run.sh builds them); each keeps its corpus
# and artifacts where fuzz/run.sh keeps them, in $VELL_FUZZ_DIR (default
# build/fuzz). Prints one line per target as it ends: its executions, its
# CPU seconds and libFuzzer's exit status (non-zero: a finding, in
# artifacts/TARGET/); the logs are in $VELL_FUZZ_DIR/long/. The per-input
# limit is $VELL_FUZZ_TIMEOUT (120) s of wall time, since under `nice` on a
# loaded machine an input of half a CPU second can take ten; any input slower
# than 2 s is kept as artifacts/TARGET/slow-unit-*, to be timed alone.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${VELL_FUZZ_DIR:-$ROOT/build/fuzz}
JOBS=${VELL_JOBS:-4}
budget=${1:?CPU_SECONDS}
deadline=$(date -d "${2:-tomorrow}" +%s)
shift $(($# >= 2 ? 2 : 1))
mapfile -t names < <(if (($#)); then printf '%s\n' "$@"; else bash "$ROOT/fuzz/run.sh" list; fi)
logs=$BUILD/long
mkdir -p "$logs"
ticks=$(getconf CLK_TCK)

# User plus system time of a process and of its threads, in seconds.
cpu_seconds() {
  local line
  line=$(<"/proc/$1/stat") 2>/dev/null || { echo 0; return; }
  # utime and stime are fields 14 and 15, the 12th and 13th after the
  # parenthesised name (which may hold blanks).
  local -a fields
  read -r -a fields <<<"${line##*) }"
  echo $(((fields[11] + fields[12]) / ticks))
}

start() {
  local name=$1 corpus=$BUILD/corpus/$1 artifacts=$BUILD/artifacts/$1/
  mkdir -p "$corpus" "$artifacts"
  nice -n 19 "$BUILD/fuzz/fuzz_$name" "-timeout=$timeout" -report_slow_units=2 -rss_limit_mb=2048 -max_len=16384 -len_control=0 \
    -print_final_stats=1 "-artifact_prefix=$artifacts" -dict="$ROOT/fuzz/vell.dict" \
    "$corpus" "$BUILD/seeds" "$ROOT/fuzz/regressions" >"$logs/$name.log" 2>&1 &
  pids[$name]=$!
  spent[$name]=0
  started[$name]=$(date +%s)
}

finish() {
  local name=$1 status=0
  wait "${pids[$name]}" || status=$?
  local runs
  runs=$(grep -Eo 'stat::number_of_executed_units: [0-9]+' "$logs/$name.log" | grep -Eo '[0-9]+$' || echo '?')
  # 72 is libFuzzer's exit on the interrupt that ends a run in time.
  echo "fuzz_$name: $runs executions, ${spent[$name]} CPU s, $(($(date +%s) - started[$name])) s wall, exit $status"
  unset "pids[$name]"
}

declare -A pids=() spent=() started=()
wall=${VELL_FUZZ_WALL:-0}
timeout=${VELL_FUZZ_TIMEOUT:-120}
queue=("${names[@]}")
while ((${#queue[@]} || ${#pids[@]})); do
  while ((${#queue[@]})) && ((${#pids[@]} < JOBS)) && (($(date +%s) < deadline)); do
    start "${queue[0]}"
    queue=("${queue[@]:1}")
  done
  ((${#queue[@]} == 0 || $(date +%s) < deadline)) || queue=()
  sleep 5
  for name in "${!pids[@]}"; do
    pid=${pids[$name]}
    if kill -0 "$pid" 2>/dev/null; then
      spent[$name]=$(cpu_seconds "$pid")
      # An interrupted libFuzzer prints its final figures and exits.
      now=$(date +%s)
      if ((spent[$name] >= budget || now >= deadline || (wall > 0 && now - started[$name] >= wall))); then
        kill -INT "$pid"
        finish "$name"
      fi
    else
      finish "$name"
    fi
  done
done
