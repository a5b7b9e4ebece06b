#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs the soak bench: ten minutes of mixed peer output at full pseudo-terminal speed
# into the real window with logging on; prints memory, log, repaint and throughput figures.
#   tools/soak.sh [--seconds=600] [--no-command-window] [--dir=PATH]
set -euo pipefail
cd "$(dirname "$0")/.."
QUORVEL_BUILD_TARGET=soak_bench tools/setup.sh
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} exec build/soak_bench "$@"
