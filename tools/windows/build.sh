#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Quorvel for 64-bit Windows from the same sources, on Linux: installs the cross compilers,
# wine and NSIS where missing, builds the cross Qt into its cache when it is not there
# (tools/windows/build_qt.sh) and fetches the script runner's Lua sources into it
# (tools/windows/build_lua.sh), then the program and its tests in build-windows/, and packages it:
# build-windows/Quorvel-VERSION-win64/ (the program with its DLLs and plugins), its .zip and the
# installer build-windows/Quorvel-VERSION-setup.exe (Start-menu entry, uninstaller).
#
#   tools/windows/build.sh [--no-package] [--print-packages]
#
#   QUORVEL_WINDOWS_BUILD_DIR   the build folder (build-windows)
#   CMAKE_BUILD_PARALLEL_LEVEL  build jobs (all cores when unset)
#   QUORVEL_TESTS=OFF           the program alone
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
build=${QUORVEL_WINDOWS_BUILD_DIR:-build-windows}
triple=x86_64-w64-mingw32
packages=(g++-mingw-w64-x86-64-posix wine wine64 nsis zip qt6-base-dev-tools qt6-base-dev cmake ninja-build
  googletest dpkg-dev xz-utils fonts-dejavu-core liblua5.4-dev)

package=1
for arg in "$@"; do
  case $arg in
    --no-package) package=0 ;;
    --print-packages)
      printf '%s\n' "${packages[@]}"
      exit 0
      ;;
    *)
      echo "usage: tools/windows/build.sh [--no-package] [--print-packages]" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "build.sh: installing ${missing[*]}" >&2
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

qt=$(tools/windows/build_qt.sh)
qt=$(readlink -f "$qt")
export QUORVEL_QT_MINGW=$qt
lua=$(tools/windows/build_lua.sh)

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WERROR=ON -DQUORVEL_TESTS="${QUORVEL_TESTS:-ON}" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DQUORVEL_LUA_SOURCE_DIR="$lua"
cmake --build "$build" ${CMAKE_BUILD_PARALLEL_LEVEL:+--parallel "$CMAKE_BUILD_PARALLEL_LEVEL"}
[ "$package" -eq 1 ] || exit 0

# The package. No windeployqt here: the DLLs a program needs are read off its import tables, and
# looked for in the Qt prefix and the compiler's runtime folders.
version=$(sed -n 's/^project(quorvel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name="Quorvel-$version-win64"
stage="$build/$name"
rm -rf "$stage" "$build/$name.zip"
mkdir -p "$stage/platforms" "$stage/styles"
dll_dirs=("$qt/bin" "$(dirname "$("$triple-g++-posix" -print-libgcc-file-name)")" "/usr/$triple/lib")

# Copies into $stage what $1 imports that is not Windows' own, and what those import in turn.
deploy_imports() {
  local dll dir
  for dll in $("$triple-objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p'); do
    [ -e "$stage/$dll" ] && continue
    for dir in "${dll_dirs[@]}"; do
      if [ -f "$dir/$dll" ]; then
        cp "$dir/$dll" "$stage/$dll"
        deploy_imports "$stage/$dll"
        break
      fi
    done
  done
}

cp "$build/quorvel.exe" "$stage/"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
# --render and --headless draw on Qt's offscreen platform, with no window.
cp "$qt/plugins/platforms/qoffscreen.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
for f in "$stage/quorvel.exe" "$stage"/platforms/*.dll "$stage"/styles/*.dll; do deploy_imports "$f"; done
find "$stage" -name '*.exe' -o -name '*.dll' | xargs "$triple-strip" --strip-unneeded
# The window's faces, for a system that lacks them (wine has neither); ui/program_fonts.cpp loads them.
mkdir -p "$stage/fonts"
cp "$build"/fonts/*.ttf "$stage/fonts/"
cp packaging/windows/fonts/LICENSE-DejaVu.txt "$stage/fonts/"
cp LICENSE "$stage/LICENSE.txt"
cp README.md "$stage/README.md"
(cd "$build" && find "$name" -print0 | LC_ALL=C sort -z | xargs -0 touch -d "@${SOURCE_DATE_EPOCH:-$(git -C "$repo" log -1 --format=%ct)}" &&
  rm -f "$name.zip" && find "$name" -print | LC_ALL=C sort | zip -q -X -@ "$name.zip")
makensis -V2 -DVERSION="$version" -DSTAGE="$(readlink -f "$stage")" \
  -DOUTFILE="$(readlink -f "$build")/Quorvel-$version-setup.exe" packaging/windows/quorvel.nsi
echo "build.sh: $build/quorvel.exe, $build/$name.zip ($(du -m "$build/$name.zip" | cut -f1) MB), $build/Quorvel-$version-setup.exe"
