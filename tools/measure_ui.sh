#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures the real window under Xvfb: start to first painted frame, idle CPU, resident memory.
# Usage: tools/measure_ui.sh [path/to/quorvel]   (needs Xvfb; strace for the start-up figure)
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

# Idle: CPU between the 5th and the 25th second, and memory, from /proc.
"$app" 2>/dev/null &
pid=$!
sleep 5
read -r -a a < <(awk '{print $14, $15}' "/proc/$pid/stat")
sleep 20
read -r -a b < <(awk '{print $14, $15}' "/proc/$pid/stat")
hz=$(getconf CLK_TCK)
awk -v u="$(( (b[0] + b[1]) - (a[0] + a[1]) ))" -v hz="$hz" \
  'BEGIN { printf "idle CPU: %.2f%% of one core (20 s)\n", 100 * u / hz / 20 }'
grep -E 'VmRSS|VmHWM' "/proc/$pid/status"
kill "$pid"
wait "$pid" 2>/dev/null || true

# The same run as /usr/bin/time sees it: 10 s, start-up included.
if [ -x /usr/bin/time ]; then
  /usr/bin/time -f "time: %e s elapsed, %U s user, %S s system, %M KB max resident" \
    timeout -s TERM 10 "$app" 2>&1 | grep '^time:' || true
fi
