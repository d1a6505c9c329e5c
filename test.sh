#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then the same suite again
# built with AddressSanitizer and UBSan (scripts/test-sanitized.sh, a build
# directory of its own), so that no memory fault or undefined behaviour passes;
# then the threads test with ThreadSanitizer (scripts/test-threads.sh, the two
# libraries and that one program in a build directory of their own).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/build.sh
BUILD_DIR="${BUILD_DIR:-build}"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" "$@"
./scripts/test-sanitized.sh "$@"
./scripts/test-threads.sh "$@"
