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
# No interception of __tls_get_addr: this compiler's runtime takes a dynamic TLS
# block that lies 16 bytes into a page (a small heap block, where a loaded
# library's thread_local lands by chance of the heap's layout) for an older C
# library's layout, reads a bogus range from in front of it and crashes the leak
# check at exit. The leak check still reaches such blocks through each thread's
# DTV, itself reached from the thread's static TLS.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
