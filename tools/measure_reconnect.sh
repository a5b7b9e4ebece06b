#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures the real window under Xvfb while it waits for a board that went away (--reconnect),
# beside the idle window: CPU and wake-ups (context switches of all its threads), each over 20 s
# from the FROM-th second after the start (5 by default; 65 for the window at rest, once a minute
# without data or keys has slowed its status refresh).
# Usage: tools/measure_reconnect.sh [path/to/quorvel [FROM]]   (needs Xvfb and socat)
set -euo pipefail
app=${1:-"$(dirname "$0")/../build/quorvel"}
app=$(readlink -f "$app")
from=${2:-5}
work=$(mktemp -d)
trap 'kill "${xvfb_pid:-}" "${board_pid:-}" "${pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
# The measured window keeps its settings here, not in the user's ~/.config.
export XDG_CONFIG_HOME="$work/config"

Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb

switches() { cat /proc/"$1"/task/*/status | awk '/ctxt_switches/ { s += $2 } END { print s }'; }
# Nanoseconds on a CPU, all threads: finer than the clock ticks of /proc/PID/stat.
cpu() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%d", s }'; }

# 20 s from the FROM-th second of the window's life.
measure() {
  local label=$1 started=$2
  sleep "$(awk -v f="$from" -v s="$started" -v n="$(date +%s.%N)" 'BEGIN { w = f - (n - s); print (w > 0 ? w : 0) }')"
  local c0 s0 c1 s1
  c0=$(cpu "$pid"); s0=$(switches "$pid")
  sleep 20
  c1=$(cpu "$pid"); s1=$(switches "$pid")
  awk -v c="$((c1 - c0))" -v s="$((s1 - s0))" -v l="$label" \
    'BEGIN { printf "%s: CPU %.3f%% of one core, %.1f wake-ups/s (20 s)\n", l, 100 * c / 1e9 / 20, s / 20 }'
}

started=$(date +%s.%N)
"$app" 2>"$work/idle.err" &
pid=$!
measure "idle, offline" "$started"
kill "$pid"; wait "$pid" 2>/dev/null || true

# A board on a pseudo-terminal that socat serves and takes away again.
socat pty,raw,echo=0,link="$work/board" SYSTEM:"sleep 900" &
board_pid=$!
for _ in $(seq 50); do [ -e "$work/board" ] && break; sleep 0.1; done
started=$(date +%s.%N)
"$app" --reconnect "$work/board:9600" 2>"$work/wait.err" &
pid=$!
sleep 2
kill "$board_pid"; wait "$board_pid" 2>/dev/null || true
measure "waiting for the board (--reconnect)" "$started"
kill "$pid"; wait "$pid" 2>/dev/null || true
if [ -s "$work/wait.err" ]; then echo "stderr of the waiting window:"; cat "$work/wait.err"; fi
