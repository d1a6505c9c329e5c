#!/usr/bin/env bash
# Fuzzes the readers of experiment input and trajectory files (and the trajectory
# evaluation behind them) for a bounded time: the libFuzzer target, built from their
# sources with AddressSanitizer and UndefinedBehaviorSanitizer in the fuzzing build
# (scripts/fuzz-build.sh).
#   scripts/fuzz-input-files.sh [seconds]      (default 20)
# FUZZ_BUILD_DIR selects where the binary and the corpus live (default build/fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
out="${FUZZ_BUILD_DIR:-build/fuzz}"
binary=$(scripts/fuzz-build.sh input_files_fuzz)
seeds=tools/fuzz/seeds/input_files

source scripts/fuzz-sources.sh
mkdir -p "$out/corpus-input-files"

# Seeds: the first byte chooses the reader (bit 7: experiment input, bit 6: merged
# into a record; else bits 0-1 the data type, bit 2 following), the rest is the file.
run_fuzzer "$out/corpus-input-files" "$seeds"
