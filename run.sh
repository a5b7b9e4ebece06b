#!/usr/bin/env bash
# Builds Quorvel (installing what it needs) and starts it.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
exec build/quorvel "$@"
