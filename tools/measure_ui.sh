#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures the real window under Xvfb: start to first painted frame, idle CPU, resident memory.
# Usage: tools/measure_ui.sh [path/to/quorvel]   (needs Xvfb; strace for the start-up figure;
# QUORVEL_MEASURE_SHORT=1 skips the span after a minute)
set -euo pipefail
app=${1:-"$(dirname "$0")/../build/quorvel"}
app=$(readlink -f "$app")
work=$(mktemp -d)
# The measured window reads and keeps its settings here, not in the user's ~/.config.
export XDG_CONFIG_HOME="$work/config"
trap 'kill "${xvfb_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb

# Start-up: from exec to the first image put on the X server (MIT-SHM ShmPutImage, or PutImage).
if command -v strace >/dev/null; then
  for run in 1 2 3 4 5; do
    strace --seccomp-bpf -f -ttt -e trace=execve,writev -o "$work/trace" timeout 2 "$app" 2>/dev/null || true
    awk -v app="$app" '
      /execve\(/ && index($0, app) && !start { start = $2 }
      start && (index($0, "\\202\\3") || index($0, "iov_base=\"H")) { printf "start to first paint: %.0f ms\n", ($2 - start) * 1000; exit }
    ' "$work/trace"
  done
fi

# Idle: CPU (the scheduler's nanosecond account, all threads) and wake-ups (context switches, all
# threads) from the 5th to the 25th second, while the status line counts tenths, and from the
# 62nd to the 92nd, once every time on it reads ">1min"; then memory, from /proc.
usage() { cat /proc/"$1"/task/*/schedstat | awk '{ n += $1 } END { printf "%d", n }'; }
switches() { cat /proc/"$1"/task/*/status | awk '/ctxt_switches/ { s += $2 } END { print s }'; }
idle_span() {
  local from=$1 to=$2 c0 s0
  sleep "$((from - SECONDS))"
  c0=$(usage "$pid")
  s0=$(switches "$pid")
  sleep "$((to - from))"
  awk -v c="$(($(usage "$pid") - c0))" -v s="$(($(switches "$pid") - s0))" -v f="$from" -v t="$to" \
    'BEGIN { printf "idle CPU from %d s to %d s: %.3f%% of one core, %.1f wake-ups/s\n", f, t, 100 * c / 1e9 / (t - f), s / (t - f) }'
}
"$app" 2>/dev/null &
pid=$!
SECONDS=0
idle_span 5 25
grep -E 'VmRSS|VmHWM' "/proc/$pid/status"
[ "${QUORVEL_MEASURE_SHORT:-}" ] || idle_span 62 92
kill "$pid"
wait "$pid" 2>/dev/null || true

# The same run as /usr/bin/time sees it: 10 s, start-up included.
if [ -x /usr/bin/time ]; then
  /usr/bin/time -f "time: %e s elapsed, %U s user, %S s system, %M KB max resident" \
    timeout -s TERM 10 "$app" 2>&1 | grep '^time:' || true
fi
