#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fetches the sources of Lua 5.4 for the Windows build's script runner: Debian's lua5.4 source
# package, the version of the host's liblua5.4-dev, unpacked with Debian's patches (its security
# fixes among them) into a cache outside the clone, and prints the folder. The Windows build
# compiles them itself; a second run costs nothing.
#
#   tools/windows/build_lua.sh
#
#   QUORVEL_CACHE      the cache folder (/var/cache/quorvel)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cache=${QUORVEL_CACHE:-/var/cache/quorvel}

die() {
  echo "build_lua.sh: $*" >&2
  exit 1
}

version=$(dpkg-query -W -f='${Version}' liblua5.4-dev 2>/dev/null) ||
  die "liblua5.4-dev is missing: the Windows build takes the same Lua as the Linux one"
keyed="$cache/lua5.4-$version"
if [ -f "$keyed/.quorvel-key" ]; then
  echo "$keyed"
  exit 0
fi

mkdir -p "$cache"
exec 9>"$cache/.lua5.4.lock"
flock 9
if [ -f "$keyed/.quorvel-key" ]; then
  echo "$keyed"
  exit 0
fi
work="$cache/work-lua5.4"
rm -rf "$work" "$keyed"
log="$cache/lua5.4-$version.log"
: >"$log"
# shellcheck source=tools/windows/debian_source.sh
. "$here/debian_source.sh"
debian_source "lua5.4=$version" "$work" "$log" || die "apt-get source lua5.4=$version failed (see $log)"
dsc=$(ls "$work/src"/lua5.4_*.dsc | head -n 1)
# The signature is Debian's; apt has checked the files against the signed index already.
dpkg-source --no-check -x "$dsc" "$keyed" >>"$log" 2>&1 || die "dpkg-source -x $dsc failed (see $log)"
[ -f "$keyed/src/lua.h" ] || die "no src/lua.h in $dsc"
printf '%s\n' "lua5.4 $version" >"$keyed/.quorvel-key"
rm -rf "$work" "$cache"/lua5.4_*.orig.tar.*
echo "$keyed"
