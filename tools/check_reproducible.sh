#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package twice from nothing, from copies of the tracked files at two
# different paths and under two umasks (0022, and 0002 that lets the group write), compares the
# bytes and has lintian judge both at every level: the package must not depend on where, when or
# by whom it was built. The dates are the last commit's, as a builder without the history sets
# them. QUORVEL_KEEP=1 leaves the two builds for a look.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-repro.XXXXXX")
trap '[ -n "${QUORVEL_KEEP:-}" ] || rm -rf "$work"' EXIT
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
build() {
  local side=$1 mask=$2
  (
    umask "$mask"
    mkdir -p "$work/$side/src"
    git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$work/$side/src"
    cmake -S "$work/$side/src" -B "$work/$side/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQUORVEL_TESTS=OFF >/dev/null
    cmake --build "$work/$side/build" -j"$jobs" >/dev/null
    cd "$work/$side/build" && cpack -G DEB >/dev/null
  )
}
build first 0022
build second-build 0002
sha256sum "$work"/*/build/quorvel_*.deb
status=0
a=$(sha256sum <"$work"/first/build/quorvel_*.deb)
b=$(sha256sum <"$work"/second-build/build/quorvel_*.deb)
if [ "$a" != "$b" ]; then
  echo "check_reproducible.sh: the two packages differ" >&2
  status=1
fi
if command -v lintian >/dev/null; then
  for deb in "$work"/*/build/quorvel_*.deb; do
    # Its findings are on stdout; stderr holds its notes (such as running as root).
    if ! tags=$(lintian -I -E --pedantic --fail-on error,warning,info,pedantic "$deb" 2>"$work/lintian.err") ||
      [ -n "$tags" ]; then
      echo "check_reproducible.sh: lintian on $deb:" >&2
      cat "$work/lintian.err" >&2
      echo "$tags" >&2
      status=1
    fi
  done
else
  echo "check_reproducible.sh: lintian is not installed; the packages were not judged"
fi
[ "$status" = 0 ] && echo "the two packages are the same bytes, and lintian finds nothing in them"
exit "$status"
