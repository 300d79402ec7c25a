#!/usr/bin/env bash
# Measures what the recorder window costs while it follows live traffic:
# runs maplink-demo (2000 packets a second each way) with the window on a
# virtual X display, at 520x464 and 1400x900, with and without a watch
# filter, and reads /proc for the CPU time of the window's thread (the
# demo's main thread, which runs its QApplication) and of the whole process
# over a span after a warm-up. Also runs the demo without the window, for
# the process's own figure.
#   scripts/measure-recorder-window.sh [seconds measured, default 10]
set -euo pipefail
cd "$(dirname "$0")/.."
span=${1:-10}
# On a virtual display of its own, large enough for the bigger window.
if [[ -z ${MEASURE_ON_XVFB:-} ]]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target maplink-demo >/dev/null
  echo "load: $(uptime)"
  MEASURE_ON_XVFB=1 exec xvfb-run --auto-servernum --server-args="-screen 0 1600x1000x24" "$0" "$span"
fi
warmup=3
demo=build/default/bin/maplink-demo
watch="3C 43 4A"  # three body bytes in a row: about one record in four holds them
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT

# user + system CPU ticks of /proc/<pid>[/task/<tid>]/stat
ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "$1"; }

# measure <label> <demo options...>: prints the thread's and the process's
# share of one core over the span.
measure() {
  local label=$1
  shift
  QT_QPA_PLATFORM=xcb QUILLET_LOG_DIR="$log" "$demo" --seconds $((warmup + span + 2)) "$@" >"$log/out" 2>&1 &
  local pid=$!
  sleep "$warmup"
  local thread0 process0 thread1 process1
  thread0=$(ticks "/proc/$pid/task/$pid/stat")
  process0=$(ticks "/proc/$pid/stat")
  sleep "$span"
  thread1=$(ticks "/proc/$pid/task/$pid/stat")
  process1=$(ticks "/proc/$pid/stat")
  wait "$pid" || { cat "$log/out" >&2; echo "measure: the demo failed ($label)" >&2; exit 1; }
  local hz
  hz=$(getconf CLK_TCK)
  awk -v l="$label" -v t=$((thread1 - thread0)) -v p=$((process1 - process0)) -v s="$span" -v hz="$hz" \
    'BEGIN { printf "%-34s window thread %5.1f%%   process %5.1f%%\n", l, 100 * t / hz / s, 100 * p / hz / s }'
}

measure "no window"
measure "520x464, following" --recorder
measure "1400x900, following" --recorder --recorder-size 1400x900
measure "520x464, following, watch filter" --recorder --recorder-watch "$watch"
measure "1400x900, following, watch filter" --recorder --recorder-size 1400x900 --recorder-watch "$watch"
