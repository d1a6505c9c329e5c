#!/usr/bin/env bash
# Builds the libraries, tests and tools with AddressSanitizer and UBSan in a build
# directory of their own (incremental) and runs the whole suite there; a memory
# fault, a leak or undefined behaviour fails it. ./test.sh runs it after the plain
# suite; run it alone as
#   scripts/test-sanitized.sh [ctest arguments]
# SANITIZED_BUILD_DIR selects the build directory (default build/sanitized).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build="${SANITIZED_BUILD_DIR:-build/sanitized}"
# Neither the benchmarks nor the fuzz targets: the plain build compiles those, and
# nothing would run them here.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVANE_SANITIZE=ON \
  -DTARVANE_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
# Every report ends the program that made it; leaks are looked for at every exit.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
