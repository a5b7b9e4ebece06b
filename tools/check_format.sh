#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a source file of ours differs from the house clang-format style (.clang-format);
# the generated font table is the generator's to format.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed: nothing checked"
  exit 0
fi
find src tests bench fuzz -name '*.cpp' -o -name '*.h' | grep -v 'src/render/cell_font_data.cpp' | sort |
  xargs clang-format --dry-run -Werror
echo "every source file follows the house style"
