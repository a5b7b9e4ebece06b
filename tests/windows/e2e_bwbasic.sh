#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# quorvel.exe as a user meets it, under wine on an X server of its own: COM1 is a pseudo-terminal
# with bwbasic behind it (HKLM\Software\Wine\Ports), the program connects from its command line
# and records the session, keys are typed through XTest. `PRINT 1+1` must come back as 2, and a
# program uploaded through the panel's load button (examples/shapes.bas) must draw its overlay on the screen: its red, yellow and
# green pixels are counted in the window. Each time the window's screen must also be, pixel for
# pixel, what the Linux program renders from the session's recording (but for the cursor's cell). Run by tools/windows/test.sh, which sets wine up.
#
#   e2e_bwbasic.sh WINDOWS_BUILD LINUX_PROGRAM WORK
set -euo pipefail
build=$1 linux=$2 work=$3/e2e
here=$(dirname "$(readlink -f "$0")")
repo=$(readlink -f "$here/../..")
mkdir -p "$work"
winpath() { printf 'Z:%s' "${1//\//\\}"; }
for tool in Xvfb socat bwbasic; do
  command -v "$tool" >/dev/null || {
    echo "e2e_bwbasic: $tool is missing" >&2
    exit 1
  }
done

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wine reg delete 'HKLM\Software\Wine\Ports' /v COM1 /f >/dev/null 2>&1 || true
}
trap cleanup EXIT

# An X server on the first free display number.
for n in $(seq 91 140); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break; done
Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
export DISPLAY=":$n"

# shellcheck source=tests/windows/bwbasic_com.bash
. "$here/bwbasic_com.bash"
bwbasic_on_com COM1 "$work"

# The package as users unpack it, where the build made one: its own DLLs, plugins and fonts.
program=$build/quorvel.exe
for staged in "$build"/Quorvel-*-win64/quorvel.exe; do
  [ -f "$staged" ] && program=$staged && unset QT_PLUGIN_PATH
done
echo "e2e_bwbasic: $program"
rec=$work/session.rec
rm -f "$rec"
QT_QPA_PLATFORM=windows wine "$program" --record "$(winpath "$rec")" COM1:9600 >"$work/quorvel.log" 2>&1 &
pids+=($!)
read -r win x y w h < <(python3 "$here/xtest.py" find "Quorvel" 90) || {
  echo "e2e_bwbasic: the window never showed" >&2
  cat "$work/quorvel.log" >&2
  exit 1
}
echo "e2e_bwbasic: window $win at $x,$y, ${w}x$h"

# What the recording holds so far: its records' bytes (ttyrec: seconds, microseconds, length).
received() {
  python3 - "$rec" <<'PY'
import struct, sys
try:
    data = open(sys.argv[1], "rb").read()
except OSError:
    data = b""
out, pos = b"", 0
while pos + 12 <= len(data):
    n = struct.unpack("<III", data[pos:pos + 12])[2]
    out += data[pos + 12:pos + 12 + n]
    pos += 12 + n
sys.stdout.write(out.decode("latin-1"))
PY
}
# TEXT SECONDS: waits until the screen has been sent TEXT (a Python regular expression).
wait_for() {
  local end=$((SECONDS + $2))
  while [ $SECONDS -lt $end ]; do
    received | python3 -c 'import re,sys; sys.exit(0 if re.search(sys.argv[1], sys.stdin.read()) else 1)' "$1" && return 0
    sleep 0.3
  done
  echo "e2e_bwbasic: never received /$1/; the session so far:" >&2
  received | tail -c 600 | cat -v >&2
  return 1
}

# NAME: the window's screen against the Linux program's picture of the bytes received so far.
# The screen is the window's last 288 rows, below the status line.
screen_is_the_render() {
  local why
  cp "$rec" "$work/$1.rec"
  QT_QPA_PLATFORM=offscreen "$linux" --render "$work/$1.rec" -o "$work/$1-linux.png"
  # The window paints once a frame: a picture taken before the last frame is tried again.
  for _ in $(seq 10); do
    python3 "$here/xtest.py" shot "$x" "$y" "$w" "$h" "$work/$1-window.png"
    if why=$(python3 "$here/png_pixels.py" shows "$work/$1-window.png" "$work/$1-linux.png" "0,$((h - 288))" 8,16); then
      echo "e2e_bwbasic: $1: the window shows the Linux render: $why"
      return 0
    fi
    sleep 0.5
  done
  echo "e2e_bwbasic: $1: the window differs from the Linux render: $why" >&2
  return 1
}

[ -x "$linux" ] || {
  echo "e2e_bwbasic: no Linux program at $linux (build it first: ./test.sh or tools/setup.sh)" >&2
  exit 1
}
wait_for 'bwBASIC: ' 30
python3 "$here/xtest.py" line "$win" 'PRINT 1+1'
wait_for 'PRINT 1\+1\r?\n\s*2\s*\r?\n' 20
echo "e2e_bwbasic: PRINT 1+1 came back as 2"
screen_is_the_render print

# The example uploaded as a user does: a right click opens the panel, its "load from text file"
# button the Open dialog, where the file's name is typed. The panel is centred on the screen
# below the status line (16 rows), 30 rows down; the button's middle is 212, 84 into it.
python3 "$here/xtest.py" line "$win" NEW
wait_for 'NEW\r?\n(\r?\n)?bwBASIC: $' 10
python3 "$here/xtest.py" click $((x + w / 2)) $((y + h - 60)) 3
python3 "$here/xtest.py" click $((x + w / 2)) $((y + 16 + 30 + 84)) 1
read -r dialog _ < <(python3 "$here/xtest.py" find "Open" 30) || {
  echo "e2e_bwbasic: the Open dialog never showed" >&2
  python3 "$here/xtest.py" shot "$x" "$y" "$w" "$h" "$work/panel-window.png"
  exit 1
}
python3 "$here/xtest.py" line "$dialog" "$(winpath "$repo/examples/shapes.bas")"
wait_for '350 END' 60
python3 "$here/xtest.py" line "$win" RUN
wait_for 'Drawn: a pie' 60
sleep 1
failed=0
screen_is_the_render shapes || failed=1
for colour in 255,0,0 255,255,0 0,255,0; do
  seen=$(python3 "$here/xtest.py" count "$x" "$y" "$w" "$h" "$colour")
  echo "e2e_bwbasic: $seen pixels of $colour in the window"
  [ "$seen" -gt 300 ] || failed=1
done
[ "$failed" -eq 0 ] || echo "e2e_bwbasic: the example's drawing is not on the screen (see $work/shapes-window.png)" >&2
exit "$failed"
