# Sourced by the fuzzing scripts whose target is built straight from the sources it
# fuzzes (not through the run-time): run_fuzzer runs $binary for $seconds on the
# corpus and seed folders given.
run_fuzzer() {
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=64}"
  "$binary" -max_total_time="$seconds" -timeout=10 -artifact_prefix="$out/" -max_len=4096 \
    -rss_limit_mb=2048 -malloc_limit_mb=256 -print_final_stats=1 "$@" 2>&1 | tail -n 25
  return "${PIPESTATUS[0]}"
}
