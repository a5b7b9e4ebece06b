#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages Quorvel needs (through sudo when not root) and builds into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(g++ cmake make pkg-config qt6-base-dev libgl-dev libasound2-dev fonts-dejavu-core
          libgtest-dev libgmock-dev libbenchmark-dev xvfb libx11-dev libxtst-dev xterm)
PACKAGES+=("$@")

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

# CMAKE_BUILD_PARALLEL_LEVEL, when set, is the number of build jobs; else every core builds.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
# CI holds our own sources to no warnings at all.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WERROR="${CI:+ON}" >/dev/null
# QUORVEL_BUILD_TARGET narrows the build (run.sh needs only the program, not the tests).
cmake --build build -j"$jobs" ${QUORVEL_BUILD_TARGET:+--target "$QUORVEL_BUILD_TARGET"}
