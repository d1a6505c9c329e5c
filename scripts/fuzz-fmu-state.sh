#!/usr/bin/env bash
# Fuzzes the reading of serialized FMU states for a bounded time: the target is
# built in the fuzzing build of the run-time (scripts/fuzz-build.sh; it reads
# images through the run-time's private copy of libtpl, whose allocations go
# through the run-time's instrumented heap) and starts from
# images of the round trips the tests make (of DASSL, DEABM and LSODE2 instances)
# and from small descriptions of changes to each of their blocks and arrays.
# An input costs about a tenth of a second under ASan, so replaying all of the
# some 340 seeds would take a minute before any fuzzing: each run starts from a
# random sample of the seeds and of what earlier runs found, and keeps what it finds.
#   scripts/fuzz-fmu-state.sh [seconds]      (default 25)
# FUZZ_BUILD_DIR selects where the build and the corpus live (default build/fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-25}"
out="${FUZZ_BUILD_DIR:-build/fuzz}"
corpus="$out/fmu-state-corpus"

binary=$(scripts/fuzz-build.sh fmu_state_fuzz)
mkdir -p "$corpus"

# Typed-storage vectors are held by an index relative to their instance, never by
# a pointer, so the leak checker cannot see that they are in use.
printf 'leak:dsstoalloc_\n' >"$out/fmu-state-lsan.supp"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=64}"
export LSAN_OPTIONS="suppressions=fmu-state-lsan.supp:print_suppressions=0"
cd "$out"
# The target writes the seeds of this build's images as it starts; a run of no
# input does only that.
rm -rf fmu-state-seeds fmu-state-sample
mkdir -p fmu-state-seeds fmu-state-sample
if ! FMU_STATE_SEEDS="fmu-state-seeds" "$binary" -runs=0 -rss_limit_mb=2048 \
     >fmu-state-seeding.log 2>&1; then
  tail -n 25 fmu-state-seeding.log
  exit 1
fi
# 40 inputs take some five seconds; the rest of the time is fuzzing.
find fmu-state-seeds fmu-state-corpus -type f | shuf -n 40 |
  xargs -r cp -t fmu-state-sample
"$binary" -max_total_time="$seconds" -timeout=10 -artifact_prefix="fmu-state-" \
  -rss_limit_mb=2048 -malloc_limit_mb=512 -print_final_stats=1 fmu-state-sample 2>&1 | tail -n 25
status=${PIPESTATUS[0]}
# What the run added (libFuzzer names new inputs by their hash) is kept for later runs.
find fmu-state-sample -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' \
  -exec cp -t fmu-state-corpus {} +
exit "$status"
