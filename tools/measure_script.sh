#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real window's wake-ups and CPU under Xvfb while a --script waits on expect, beside the same
# window connected to the same peer with no script.
# Usage: tools/measure_script.sh [path/to/quorvel]   (needs Xvfb, socat and bwbasic)
set -euo pipefail
app=$(readlink -f "${1:-"$(dirname "$0")/../build/quorvel"}")
work=$(mktemp -d)
export XDG_CONFIG_HOME="$work/config"
trap 'kill "${xvfb_pid:-}" "${peer_pid:-}" "${pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb
echo 'expect("NEVER MATCHES", 3600000)' >"$work/wait.lua"

# Wake-ups (context switches of all threads) and CPU between the 5th and the 25th second.
measure() {
  local name=$1
  shift
  socat "pty,raw,echo=0,mode=600,link=$work/peer" "EXEC:bwbasic,pty,setsid,ctty,echo=1,stderr" 2>/dev/null &
  peer_pid=$!
  for _ in $(seq 50); do [ -e "$work/peer" ] && break; sleep 0.1; done
  "$app" "$@" "$work/peer:115200" 2>/dev/null &
  pid=$!
  sleep 5
  local a b
  a=$(cat /proc/"$pid"/task/*/status | awk '/ctxt_switches/ {n += $2} END {print n}')
  read -r -a ca < <(awk '{print $14, $15}' "/proc/$pid/stat")
  sleep 20
  b=$(cat /proc/"$pid"/task/*/status | awk '/ctxt_switches/ {n += $2} END {print n}')
  read -r -a cb < <(awk '{print $14, $15}' "/proc/$pid/stat")
  awk -v n="$name" -v w="$((b - a))" -v u="$(((cb[0] + cb[1]) - (ca[0] + ca[1])))" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%-28s %6.1f wake-ups a second, %.2f%% of one core (20 s)\n", n, w / 20, 100 * u / hz / 20 }'
  kill "$pid" "$peer_pid" 2>/dev/null || true
  wait "$pid" "$peer_pid" 2>/dev/null || true
  rm -f "$work/peer"
}

measure "idle window, online"
measure "a script waiting on expect" --script "$work/wait.lua"
