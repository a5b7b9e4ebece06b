#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the Windows build's test programs under wine (after tools/windows/build.sh): each program
# once, with all its cases, in one wine prefix made once and one wine server kept running, since a
# wine process costs 0.15 s warm and seconds cold. COM1 is a pseudo-terminal: the registry's
# HKLM\Software\Wine\Ports maps it to one end of a socat pair, whose other end the tests find in
# QUORVEL_TEST_COM1_PEER (and the port's name in QUORVEL_TEST_COM1).
#
# Then the checks of tests/windows/ against the program itself: console_output.sh (a windowed
# program whose command line still prints), render_same_pixels.sh (--render's PNG against the
# Linux program's, pixel by pixel), e2e_bwbasic.sh (quorvel.exe on Xvfb, COM1 a
# pseudo-terminal with bwbasic behind it, keys and clicks through XTest) and script_headless.sh
# (a headless board test in Lua against bwbasic on COM2).
#
#   tools/windows/test.sh [REGEX]     only the programs and checks whose name matches REGEX
#
#   QUORVEL_WINDOWS_BUILD_DIR   the build folder (build-windows)
#   QUORVEL_LINUX_BUILD_DIR     the Linux build whose quorvel the pictures are compared with (build)
#   QUORVEL_WINEPREFIX          the wine prefix (BUILD/wine), made on the first run
#   QUORVEL_TEST_TIMEOUT        seconds one program may take (300)
#   QUORVEL_TEST_KEEP=1         keeps the run's folder (logs, pictures, the e2e window's shot)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(readlink -f "${QUORVEL_WINDOWS_BUILD_DIR:-build-windows}")
linux_build=$(readlink -f "${QUORVEL_LINUX_BUILD_DIR:-build}")
filter=${1:-}
timeout_s=${QUORVEL_TEST_TIMEOUT:-300}
triple=x86_64-w64-mingw32
qt=$(readlink -f "$(tools/windows/build_qt.sh --print-prefix)")

# What the checks need beside the build's own packages (wine comes with tools/windows/build.sh).
packages=(wine wine64 socat xvfb bwbasic python3 libx11-6 libxtst6)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "test.sh: installing ${missing[*]}" >&2
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
shopt -s nullglob
programs=("$build"/test_*.exe)
[ ${#programs[@]} -gt 0 ] || {
  echo "test.sh: no test programs in $build (run tools/windows/build.sh)" >&2
  exit 1
}

export WINEPREFIX=${QUORVEL_WINEPREFIX:-$build/wine}
export WINEDEBUG=-all
# No prompts to install wine's Mono or Gecko: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
winpath() { printf 'Z:%s' "${1//\//\\}"; }
gcc_dir=$(dirname "$("$triple-g++-posix" -print-libgcc-file-name)")
export WINEPATH="$(winpath "$qt/bin");$(winpath "$gcc_dir");$(winpath "/usr/$triple/lib")"
export QT_PLUGIN_PATH=$(winpath "$qt/plugins")
export QT_QPA_PLATFORM=offscreen

work=$(mktemp -d)
socat_pid=
cleanup() {
  [ -z "$socat_pid" ] || kill "$socat_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  if [ "${QUORVEL_TEST_KEEP:-}" = 1 ]; then echo "test.sh: the run's folder is $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "test.sh: making the wine prefix $WINEPREFIX" >&2
  wineboot -i >/dev/null 2>&1
  # wineboot leaves its server running a moment, and a second one would not start.
  wineserver -w
fi
wineserver -p

# COM1: a socat pair of pseudo-terminals. The registry entry, not a dosdevices link made by hand:
# wine rewrites those at every start.
if command -v socat >/dev/null; then
  socat pty,link="$work/com1",raw,echo=0 pty,link="$work/com1-peer",raw,echo=0 &
  socat_pid=$!
  for _ in $(seq 50); do [ -e "$work/com1" ] && [ -e "$work/com1-peer" ] && break; sleep 0.1; done
  wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$work/com1" /f >/dev/null 2>&1
  export QUORVEL_TEST_COM1=COM1 QUORVEL_TEST_COM1_PEER="$work/com1-peer"
else
  echo "test.sh: socat is missing: no COM1 for the serial tests" >&2
fi

# Cases that start a program of the Linux host (python3 remaking the font table from Debian's
# fonts, bash running the layering check on a planted copy): the Linux suite runs them.
host_cases=CellFont.TableIsTheGeneratorsOutput:LayerCheck.*
# A case that counts the characters an elided note keeps: Qt's offscreen platform on Windows lays
# text out with whole-pixel advances (7 px a cell of DejaVu Sans Mono at 11 px) where fontconfig
# gives fractional ones (6.6), so the same note keeps "us…00" of a device name there and
# "usb-…if00" on Linux. The rule it checks (the middle goes, the words before stay) holds on both.
metric_cases=Reconnect.AnUploadThatWasRunningIsCancelledAndTheStatusSaysSo

failed=()
passed=0
# NAME COMMAND...: runs one program in its own settings and temporary folders, as on Linux.
run_program() {
  local name=$1 log="$work/$1.log"
  shift
  mkdir -p "$work/$name"
  if (cd "$work/$name" && XDG_CONFIG_HOME="$work/$name" timeout "$timeout_s" "$@") >"$log" 2>&1; then
    passed=$((passed + 1))
    printf '%-40s %s\n' "$name" "$(grep -o '\[  PASSED  \] [0-9]* tests\?' "$log" | tail -n 1)"
  else
    failed+=("$name")
    printf '%-40s FAILED\n' "$name"
    sed -e 's/\r$//' "$log" | grep -v '^\[       OK \]' | tail -n 40
  fi
}
start=$(date +%s)
com_tests=()
for exe in "${programs[@]}"; do
  name=$(basename "$exe" .exe)
  [[ -z $filter || $name =~ $filter ]] || continue
  # The COM port tests need their own line behind COM1 and COM12, which wine reads only as its
  # server starts: they run last, through the peer that maps the names and restarts the server.
  [ "$name" = test_win32_serial ] && { com_tests+=("$exe"); continue; }
  run_program "$name" wine "$exe" --gtest_brief=1 --gtest_filter="-$host_cases:$metric_cases"
done
for exe in "${com_tests[@]}"; do
  run_program "$(basename "$exe" .exe)" python3 "$PWD/tests/support/wine_com_peer.py" --com COM1 --com COM12 -- \
    wine "$exe" --gtest_brief=1
done
for check in tests/windows/*.sh; do
  name=$(basename "$check" .sh)
  [[ -z $filter || $name =~ $filter ]] || continue
  run_program "$name" "$PWD/$check" "$build" "$linux_build/quorvel" "$work"
done
echo "test.sh: ${passed} programs passed, ${#failed[@]} failed, in $(($(date +%s) - start)) s${failed[*]:+: ${failed[*]}}"
[ ${#failed[@]} -eq 0 ]
