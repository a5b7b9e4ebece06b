#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages Quorvel needs (through sudo when not root) and builds into build/.
#   tools/setup.sh [packages]            the developer's build: the program, its tests and benchmarks
#   tools/setup.sh --program [packages]  the program alone (./run.sh, tools/install.sh): no test
#                                        toolchain is installed and no test or benchmark is built
#   --print-packages (before the rest)   prints the packages that would be installed, one a line
# QUORVEL_BUILD_DIR, when set, is the build folder instead of build/.
set -euo pipefail
cd "$(dirname "$0")/.."

print=0
program=0
while [ $# -gt 0 ]; do
  case "$1" in
    --print-packages) print=1; shift ;;
    --program) program=1; shift ;;
    *) break ;;
  esac
done

# What building and running the program takes.
PROGRAM_PACKAGES=(g++ cmake make pkg-config qt6-base-dev libgl-dev libasound2-dev fonts-dejavu-core liblua5.4-dev)
# What the tests and benchmarks add: GoogleTest, Google Benchmark, Xvfb and the X test extension
# for the real-window tests, xterm as the latency benchmark's yardstick.
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev xvfb libx11-dev libxtst-dev xterm)

PACKAGES=("${PROGRAM_PACKAGES[@]}")
[ "$program" = 1 ] || PACKAGES+=("${TEST_PACKAGES[@]}")
PACKAGES+=("$@")
if [ "$print" = 1 ]; then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

dir=${QUORVEL_BUILD_DIR:-build}
options=(-DQUORVEL_TESTS=ON)
if [ "$program" = 1 ]; then
  # A developer's folder that builds the tests already has their packages: it stays as it is,
  # and only the program is built in it. Anywhere else the tests are left out of the build.
  grep -qs '^QUORVEL_TESTS:BOOL=ON$' "$dir/CMakeCache.txt" || options=(-DQUORVEL_TESTS=OFF)
  : "${QUORVEL_BUILD_TARGET:=quorvel}"
fi

# CMAKE_BUILD_PARALLEL_LEVEL, when set, is the number of build jobs; else every core builds.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
# CI holds our own sources to no warnings at all.
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WERROR="${CI:+ON}" "${options[@]}" >/dev/null
# QUORVEL_BUILD_TARGET narrows the build (run.sh needs only the program, not the tests).
cmake --build "$dir" -j"$jobs" ${QUORVEL_BUILD_TARGET:+--target "$QUORVEL_BUILD_TARGET"}
