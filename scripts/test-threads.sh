#!/usr/bin/env bash
# Builds the two libraries and the program of the threads test with
# ThreadSanitizer in a build directory of their own (incremental; nothing else is
# built there) and runs that test: eight threads, each driving a copy of a library
# of its own, make and free instances and serialize their states. A report
# fails it; scripts/tsan.supp passes over the dynamic loader's own bookkeeping. ./test.sh runs it after the sanitized suite; run
# it alone as
#   scripts/test-threads.sh [ctest arguments]
# TSAN_BUILD_DIR selects the build directory (default build/tsan).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build="${TSAN_BUILD_DIR:-build/tsan}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVANE_TSAN=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target tarvane_3 tarvane_2 test_integration_threads
# Every report ends the program that made it.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp}"
ctest --test-dir "$build" --output-on-failure "$@"
