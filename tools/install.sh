#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Quorvel's Debian package and installs it with apt, through sudo when not root, so apt
# pulls in the libraries it needs. --remove removes it again; --print-packages prints the
# packages the build installs, one a line, and does nothing else.
# Only the program is built, in build-install/, a folder of its own that never builds the tests
# (cpack builds every target of the folder it packs).
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
setup=(tools/setup.sh --program dpkg-dev)
case "${1:-}" in
  "") ;;
  --remove) exec $SUDO apt-get remove quorvel ;;
  --print-packages) exec tools/setup.sh --print-packages "${setup[@]:1}" ;;
  *) echo "install.sh: unknown option '$1' (--remove removes the package)" >&2; exit 2 ;;
esac

export QUORVEL_BUILD_DIR=build-install
"${setup[@]}"
deb=$(cd "$QUORVEL_BUILD_DIR" && cpack -G DEB | sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p')
if [ -z "$deb" ]; then
  echo "install.sh: cpack made no package" >&2
  exit 1
fi
$SUDO apt-get install "$deb"
