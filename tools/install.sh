#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Quorvel's Debian package and installs it with apt, through sudo when not root, so apt
# pulls in the libraries it needs. --remove removes it again.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
case "${1:-}" in
  "") ;;
  --remove) exec $SUDO apt-get remove quorvel ;;
  *) echo "install.sh: unknown option '$1' (--remove removes the package)" >&2; exit 2 ;;
esac

tools/setup.sh dpkg-dev
deb=$(cd build && cpack -G DEB | sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p')
if [ -z "$deb" ]; then
  echo "install.sh: cpack made no package" >&2
  exit 1
fi
$SUDO apt-get install "$deb"
