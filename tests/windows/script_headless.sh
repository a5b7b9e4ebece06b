#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# quorvel.exe --headless --script as CI runs a board's acceptance test, under wine: COM2 is a
# pseudo-terminal with bwbasic behind it (HKLM\Software\Wine\Ports). examples/boot.lua (a sum,
# an uploaded program, its drawn shapes) must end with status 0; the same test with a wrong
# expectation must end with status 1 and one line naming the script's line. Run by
# tools/windows/test.sh, which sets wine up.
#
#   script_headless.sh WINDOWS_BUILD LINUX_PROGRAM WORK
set -euo pipefail
build=$1 work=$3/script
here=$(dirname "$(readlink -f "$0")")
repo=$(readlink -f "$here/../..")
mkdir -p "$work"
winpath() { printf 'Z:%s' "${1//\//\\}"; }
command -v socat >/dev/null && command -v bwbasic >/dev/null || {
  echo "script_headless: socat and bwbasic are needed" >&2
  exit 1
}

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wine reg delete 'HKLM\Software\Wine\Ports' /v COM2 /f >/dev/null 2>&1 || true
}
trap cleanup EXIT

program=$build/quorvel.exe
for staged in "$build"/Quorvel-*-win64/quorvel.exe; do
  [ -f "$staged" ] && program=$staged && unset QT_PLUGIN_PATH
done

# A fresh bwbasic for each run.
# shellcheck source=tests/windows/bwbasic_com.bash
. "$here/bwbasic_com.bash"
board() { bwbasic_on_com COM2 "$work"; }

board
status=0
wine "$program" --headless --script "$(winpath "$repo/examples/boot.lua")" COM2:9600 >"$work/good.out" 2>"$work/good.err" ||
  status=$?
if [ "$status" -ne 0 ]; then
  echo "script_headless: examples/boot.lua ended with status $status:" >&2
  cat "$work/good.err" >&2
  exit 1
fi
echo "script_headless: examples/boot.lua passed against bwbasic on COM2"

# The same test expecting a wrong sum.
sed 's/%f\[%d\]2%f\[%D\]/%f[%d]3%f[%D]/' "$repo/examples/boot.lua" >"$work/wrong.lua"
grep -q '%f\[%d\]3' "$work/wrong.lua" || {
  echo "script_headless: could not plant the wrong sum in boot.lua" >&2
  exit 1
}
line=$(grep -n '%f\[%d\]3' "$work/wrong.lua" | cut -d: -f1)
board
status=0
wine "$program" --headless --script "$(winpath "$work/wrong.lua")" COM2:9600 >"$work/wrong.out" 2>"$work/wrong.err" ||
  status=$?
said=$(tr -d '\r' <"$work/wrong.err")
if [ "$status" -ne 1 ] || [ "$(printf '%s\n' "$said" | grep -c .)" -ne 1 ] || ! grep -q "wrong.lua:$line:" <<<"$said"; then
  echo "script_headless: a wrong expectation on line $line should end with status 1 and one line naming it;" \
    "status $status, said:" >&2
  printf '%s\n' "$said" >&2
  exit 1
fi
echo "script_headless: a wrong expectation ended with status 1: $said"
