#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds Qt's Core, Gui, Widgets and Test for 64-bit Windows (mingw-w64, shared DLLs) into a
# cache outside the clone, and prints the prefix. The cache is keyed by the Qt version, the
# options and the compiler, and reused when present: a second run costs nothing.
#
#   tools/windows/build_qt.sh [--print-prefix]
#
#   QUORVEL_CACHE      the cache folder (/var/cache/quorvel); the prefix is its qt6-mingw, a link
#                      to the keyed folder beside it
#   QUORVEL_QT_JOBS    build jobs (all cores when unset)
#
# The sources are Debian's own (apt-get source qt6-base, the version of the host's
# qt6-base-dev-tools, whose moc, rcc and uic the cross build uses), fetched through an apt
# configuration of the cache's own, so the machine's apt setup is untouched.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
cache=${QUORVEL_CACHE:-/var/cache/quorvel}
triple=x86_64-w64-mingw32
qt_version=6.4.2

options=(
  -release -shared
  -xplatform win32-g++
  -qt-host-path /usr
  -no-feature-tabletevent
  -no-opengl -no-dbus -no-icu
  # Debian's tarball leaves out the bundled SQLite, and Quorvel keeps no database.
  -no-feature-sql
  -qt-zlib -qt-pcre -qt-harfbuzz -qt-freetype -qt-libpng -qt-libjpeg
  -nomake examples -nomake tests
)
cmake_options=(
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw.cmake"
)

die() {
  echo "build_qt.sh: $*" >&2
  exit 1
}

command -v "$triple-g++-posix" >/dev/null || die "$triple-g++-posix is missing (apt-get install g++-mingw-w64-x86-64-posix)"
host_tools=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null) ||
  die "qt6-base-dev-tools is missing: its moc, rcc and uic build the cross Qt"
case $host_tools in
  "$qt_version"+* | "$qt_version"-*) ;;
  *) die "the host's Qt tools are $host_tools, not $qt_version" ;;
esac

# The key: what makes one build differ from another. The toolchain file's text is in it, so a
# change of the find rules builds anew instead of reusing a Qt built under other rules.
key_text=$(
  printf '%s\n' "qtbase $qt_version ($host_tools)" "${options[@]}" "${cmake_options[0]}"
  "$triple-g++-posix" --version | head -n 1
  grep -v '^#' "$repo/cmake/toolchain-mingw.cmake"
)
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-12)
keyed="$cache/qt6-mingw-$qt_version-$key"
link="$cache/qt6-mingw"

if [ "${1:-}" = "--print-prefix" ]; then
  echo "$link"
  exit 0
fi

mkdir -p "$cache"
# One build at a time: a second run waits for the first and then finds its result.
exec 9>"$cache/.qt6-mingw.lock"
flock 9

point_link() {
  if [ "$(readlink "$link" 2>/dev/null)" != "$(basename "$keyed")" ]; then
    ln -sfn "$(basename "$keyed")" "$link.new"
    mv -T "$link.new" "$link"
  fi
}

if [ -f "$keyed/.quorvel-key" ]; then
  point_link
  echo "$link"
  exit 0
fi

work="$cache/work-$key"
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/archives/partial" "$work/src"
log="$cache/qt6-mingw-$qt_version-$key.log"
echo "build_qt.sh: building Qt $qt_version for $triple into $keyed (log: $log)" >&2
start=$(date +%s)

# shellcheck source=tools/windows/debian_source.sh
. "$here/debian_source.sh"
debian_source "qt6-base=$host_tools" "$work" "$log" || die "apt-get source qt6-base=$host_tools failed (see $log)"
# Qt's own sources, bundled libraries included; Debian's patches serve its Linux packages.
orig=$(ls "$work/src"/qt6-base_*.orig.tar.* | head -n 1)
tar -xf "$orig" -C "$work/src"
srcdir=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d | head -n 1)
[ -x "$srcdir/configure" ] || die "no configure in $orig"

# Straight into the keyed folder (Qt's CMake files and qmake name their prefix); it counts as
# built only once the key file is written, last, so a build cut short is done again.
rm -rf "$keyed"
mkdir -p "$work/build"
# (&&: set -e does not hold inside the left of ||.)
(
  cd "$work/build" &&
    export QUORVEL_QT_MINGW="$keyed" &&
    "$srcdir/configure" -prefix "$keyed" "${options[@]}" -- "${cmake_options[@]}" &&
    cmake --build . --parallel "${QUORVEL_QT_JOBS:-$(nproc)}" &&
    cmake --install .
) >>"$log" 2>&1 || die "the Qt build failed (see $log)"
build_size=$(du -sm "$work/build" | cut -f1)
printf '%s\n' "$key_text" >"$keyed/.quorvel-key"
point_link
rm -rf "$work"
echo "build_qt.sh: done in $(($(date +%s) - start)) s; build folder ${build_size} MB, installed $(du -sm "$keyed" | cut -f1) MB" | tee -a "$log" >&2
echo "$link"
