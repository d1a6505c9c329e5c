#!/usr/bin/env bash
# Fuzzes the multi-simulation input of the standalone program for a bounded time:
# the target is built in the fuzzing build of the run-time (scripts/fuzz-build.sh)
# and starts from small parameter tables (and output headers after a NUL byte).
#   scripts/fuzz-multi-input.sh [seconds]      (default 20)
# FUZZ_BUILD_DIR selects where the build and the corpus live (default build/fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
out="${FUZZ_BUILD_DIR:-build/fuzz}"
corpus="$out/multi-input-corpus"
seeds="$out/multi-input-seeds"

binary=$(scripts/fuzz-build.sh multi_input_fuzz)
mkdir -p "$corpus" "$seeds"

printf 'gain.k;nosuch;u\n1;5;2\n3;5;4\n' >"$seeds/rows"
printf 'gain.k, u\r\n1.5e3, -2\r\n\r\n"0x10" 7\r\n' >"$seeds/separators"
printf 'linearize:;gain.k\n3;2\n4;1e308\n' >"$seeds/linearize"
printf 'gain.k;u\n1\n1;2;3\nnan;inf\n' >"$seeds/malformed"
printf '"gain.k;u\n1;2\n' >"$seeds/quote"
printf '\357\273\277gain.k;u;linearize:\n1;;2;5\n;1;2\n1 , 2;\n' >"$seeds/empty-fields"
printf 'u\n1\n2\n\000time;"gain.y";terminal\n"open\n' >"$seeds/header"

# The model's instance lives for the whole run; its typed-storage vectors are held
# by an index relative to it, never by a pointer, so the leak checker cannot see
# that they are in use.
printf 'leak:dsstoalloc_\n' >"$out/multi-input-lsan.supp"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=64}"
export LSAN_OPTIONS="suppressions=multi-input-lsan.supp:print_suppressions=0"
cd "$out"
"$binary" -max_total_time="$seconds" -timeout=10 \
  -artifact_prefix="multi-input-" -max_len=4096 -rss_limit_mb=2048 -malloc_limit_mb=512 \
  -print_final_stats=1 multi-input-corpus multi-input-seeds 2>&1 | tail -n 25
exit "${PIPESTATUS[0]}"
