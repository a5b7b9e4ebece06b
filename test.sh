#!/usr/bin/env bash
# Builds Quorvel and its tests from nothing (installing what they need) and runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")"
# Peers and the X server used by the integration and screenshot tests; each test skips with a
# message where its tool is missing.
tools/setup.sh xvfb xauth bwbasic socat || tools/setup.sh
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir build --output-on-failure -j"$jobs"
