#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package twice from nothing, from copies of the tracked files at two
# different paths, and compares the bytes: the package must not depend on where or when it was
# built. The dates are the last commit's, as a builder without the history sets them.
# QUORVEL_KEEP=1 leaves the two builds for a look.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-repro.XXXXXX")
trap '[ -n "${QUORVEL_KEEP:-}" ] || rm -rf "$work"' EXIT
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
for side in first second-build; do
  mkdir -p "$work/$side/src"
  git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$work/$side/src"
  cmake -S "$work/$side/src" -B "$work/$side/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=OFF >/dev/null
  cmake --build "$work/$side/build" -j"$jobs" >/dev/null
  (cd "$work/$side/build" && cpack -G DEB >/dev/null)
done
sha256sum "$work"/*/build/quorvel_*.deb
a=$(sha256sum <"$work"/first/build/quorvel_*.deb)
b=$(sha256sum <"$work"/second-build/build/quorvel_*.deb)
if [ "$a" != "$b" ]; then
  echo "check_reproducible.sh: the two packages differ" >&2
  exit 1
fi
echo "the two packages are the same bytes"
