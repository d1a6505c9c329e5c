#!/usr/bin/env bash
# Fuzzes the reading of serialized FMU states for a bounded time: the target is
# built in the fuzzing build of the run-time (scripts/fuzz-build.sh; tpl, compiled
# into the run-time, is instrumented with it) and starts from
# images of the round trips the tests make (of DASSL, DEABM and LSODE2 instances)
# and from small descriptions of changes to each of their blocks and arrays.
#   scripts/fuzz-fmu-state.sh [seconds]      (default 25)
# FUZZ_BUILD_DIR selects where the build and the corpus live (default build/fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-25}"
out="${FUZZ_BUILD_DIR:-build/fuzz}"
corpus="$out/fmu-state-corpus"
seeds="$out/fmu-state-seeds"

binary=$(scripts/fuzz-build.sh fmu_state_fuzz)
mkdir -p "$corpus" "$seeds"

# Each run starts from the corpus it left and from fresh images of this build.
# Typed-storage vectors are held by an index relative to their instance, never by
# a pointer, so the leak checker cannot see that they are in use.
printf 'leak:dsstoalloc_\n' >"$out/fmu-state-lsan.supp"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=64}"
export LSAN_OPTIONS="suppressions=fmu-state-lsan.supp:print_suppressions=0"
cd "$out"
FMU_STATE_SEEDS="fmu-state-seeds" "$binary" \
  -max_total_time="$seconds" -timeout=10 -artifact_prefix="fmu-state-" -rss_limit_mb=2048 \
  -malloc_limit_mb=512 -print_final_stats=1 fmu-state-corpus fmu-state-seeds 2>&1 | tail -n 25
exit "${PIPESTATUS[0]}"
