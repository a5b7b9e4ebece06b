#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# quorvel.exe --render under wine against the Linux program's, for the same bytes: both PNGs
# must show the same pixels (the text with its colours, reverse video and box glyphs, and the
# overlay). The inputs: a fixture made here, and each example's output as bwbasic prints it.
# Run by tools/windows/test.sh, which sets wine up (WINEPREFIX, WINEPATH).
#
#   render_same_pixels.sh WINDOWS_BUILD LINUX_PROGRAM WORK
set -euo pipefail
build=$1 linux=$2 work=$3/render
here=$(dirname "$(readlink -f "$0")")
repo=$(readlink -f "$here/../..")
mkdir -p "$work"
[ -x "$linux" ] || {
  echo "render_same_pixels: no Linux program at $linux (build it first: ./test.sh or tools/setup.sh)" >&2
  exit 1
}
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# Every colour as ink and as paper, bold and reverse, the box and shade glyphs of code page 437,
# and overlay drawing in several inks over the text.
{
  printf '\033[2J\033[HQuorvel render check\r\n'
  for c in 30 31 32 33 34 35 36 37; do printf '\033[%d;%dm ink %d \033[0m' "$c" $((c + 10 == 40 ? 47 : 40)) "$c"; done
  printf '\r\n'
  for c in 40 41 42 43 44 45 46 47; do printf '\033[1;%dm paper %d \033[0m' "$c" "$c"; done
  printf '\r\n\033[7m reverse \033[0m \033[1mbold\033[0m\r\n'
  printf '\311\315\315\315\273 \260\261\262\333\r\n\272 x \272 \304\305\263\r\n\310\315\315\315\274\r\n'
  printf '\033[12;30Hplaced at 12,30\033[24;1Hlast row'
  printf '\020INK 255 0 0 3\r\020LINE 10 10 630 280\r\020INK 0 255 0 1\r\020ARC 200 40 400 240 0 360\r'
  printf '\020INK 0 0 255 2\r\020MOVETO 450 200\r\020DRAWTO 600 200\r\020DRAWTO 525 60\r\020DRAWTO 450 200\r'
  printf '\020FILL 525 170\r'
} >"$work/fixture.bin"
inputs=("$work/fixture.bin")
if command -v bwbasic >/dev/null; then
  for bas in "$repo"/examples/*.bas; do
    name=$(basename "$bas" .bas)
    (cd "$work" && timeout 20 bwbasic "$bas" </dev/null >"$work/$name.bin" 2>/dev/null) || true
    inputs+=("$work/$name.bin")
  done
else
  echo "render_same_pixels: bwbasic is missing: the fixture alone" >&2
fi

failed=0
for input in "${inputs[@]}"; do
  name=$(basename "$input" .bin)
  for scale in 1 2; do
    lin=$work/$name-$scale-linux.png win=$work/$name-$scale-windows.png
    rm -f "$lin" "$win"
    QT_QPA_PLATFORM=offscreen "$linux" --render "$input" --raw --scale "$scale" -o "$lin"
    wine "$build/quorvel.exe" --render "$(winpath "$input")" --raw --scale "$scale" -o "$(winpath "$win")"
    if why=$(python3 "$here/png_pixels.py" same "$lin" "$win"); then
      echo "render_same_pixels: $name at scale $scale: the same pixels"
    else
      echo "render_same_pixels: $name at scale $scale: $why" >&2
      failed=1
    fi
  done
done
# A comparison of two blank pictures would prove nothing: the fixture's overlay must be there.
red=$(python3 "$here/png_pixels.py" count "$work/fixture-1-linux.png" 255,0,0 0,0,640,300)
[ "$red" -gt 100 ] || {
  echo "render_same_pixels: the fixture's red line is missing ($red pixels)" >&2
  failed=1
}
exit "$failed"
