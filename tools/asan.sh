#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and
# runs them. Integration tests stay in the ordinary build: their peers are not ours to check.
set -euo pipefail
cd "$(dirname "$0")/.."

# At most 8 jobs: the machine may be shared.
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_SANITIZE=ON -DQUORVEL_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs" --target unit_tests

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0
ctest --test-dir build-asan -L unit --output-on-failure -j"$jobs"
