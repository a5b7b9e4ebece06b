#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# quorvel.exe is a windowed program (no console window from the Start menu) whose command line
# still answers where it was started: --version, --list and a mistake print, with their exit
# statuses, through pipes and through a console (wine's cmd on a pseudo-terminal). Wine hands a
# windowed child its parent's console either way, so the attach itself is Windows' to show.
# Run by tools/windows/test.sh, which sets wine up.
#
#   console_output.sh WINDOWS_BUILD LINUX_PROGRAM WORK
set -euo pipefail
build=$1
triple=x86_64-w64-mingw32
version=$(sed -n 's/^project(quorvel VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
failed=0
check() {
  if [ "$2" = "$3" ]; then echo "console_output: $1"; else
    echo "console_output: $1: got '$2', not '$3'" >&2
    failed=1
  fi
}

check "a windowed program" "$("$triple-objdump" -p "$build/quorvel.exe" | sed -n 's/^Subsystem\s*[0-9a-f]*\s*//p')" "(Windows GUI)"
check "--version through a pipe" "$(wine "$build/quorvel.exe" --version | tr -d '\r')" "quorvel $version"
status=0
err=$(wine "$build/quorvel.exe" --no-such-option 2>&1 >/dev/null | tr -d '\r' | head -n 1) || status=$?
check "a mistake on stderr" "$err" "quorvel: Unknown option 'no-such-option'"
wine "$build/quorvel.exe" --no-such-option >/dev/null 2>&1 || status=$?
check "a mistake's status" "$status" 2
list_status=0
wine "$build/quorvel.exe" --list >/dev/null 2>&1 || list_status=$?
check "--list's status" "$list_status" 0
if command -v script >/dev/null; then
  # The console draws as it goes (cursor and erase sequences); only the text is compared.
  shown=$(cd "$build" && script -qc 'wine cmd /c "quorvel.exe --version"' /dev/null </dev/null |
    sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r ' | grep -a quorvel | head -n 1)
  check "--version in a console" "$shown" "quorvel$version"
fi
exit "$failed"
