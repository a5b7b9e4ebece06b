#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Quorvel and its tests from nothing (installing what they need) and runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")"
# Peers and the X server used by the integration and screenshot tests, and the Debian and
# desktop tools of the package tests; each test skips with a message where its tool is missing.
tools/setup.sh xvfb xauth bwbasic socat ser2net dpkg-dev desktop-file-utils appstream groff-base xfonts-terminus \
  clang-format lintian ttyrec lrzsz python3 || tools/setup.sh
export QT_QPA_PLATFORM=offscreen
# CTEST_PARALLEL_LEVEL, when set, is the number of tests run at once; else one per core.
jobs=${CTEST_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
# The Debian package, left in build/ for installing (the package tests make their own copy).
if command -v dpkg-shlibdeps >/dev/null; then
  (cd build && cpack -G DEB >/dev/null && ls -1 "$PWD"/quorvel_*.deb)
else
  echo "test.sh: dpkg-dev is missing, so no Debian package is made"
fi
ctest --test-dir build --output-on-failure -j"$jobs"
