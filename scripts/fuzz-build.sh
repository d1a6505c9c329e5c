#!/usr/bin/env bash
# Builds the libFuzzer targets of tools/fuzz in the fuzzing build of the run-time
# (clang, AddressSanitizer, -DTARVANE_FUZZ=ON): one CMake build directory that the
# targets share, built incrementally and by one script at a time.
#   scripts/fuzz-build.sh            builds every target (the build step runs this)
#   scripts/fuzz-build.sh <target>   builds one and prints its absolute path
# With FUZZ_PREBUILT=1 nothing is built: the path of a target the build step made
# is printed (ctest runs the fuzzing scripts so, and their time is the fuzzing's).
# FUZZ_BUILD_DIR selects where the build lives (default build/fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
target="${1:-}"
out="${FUZZ_BUILD_DIR:-build/fuzz}"
build="$out/runtime-build"

if [ "${FUZZ_PREBUILT:-0}" = 1 ]; then
  binary="$build/tools/$target"
  if [ -z "$target" ] || [ ! -x "$binary" ]; then
    echo "fuzz target ${target:-(none)} is not built in $build: run the build (scripts/build.sh)" >&2
    exit 1
  fi
  echo "$(cd "$build/tools" && pwd)/$target"
  exit 0
fi
if ! command -v clang++ >/dev/null; then
  echo "clang++ is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
mkdir -p "$out"
exec 8>"$out/runtime-build.lock"
flock 8
log="$out/${target:-fuzz_targets}"
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVANE_FUZZ=ON -DTARVANE_BENCHMARKS=OFF \
  >"$log-configure.log" 2>&1 || { cat "$log-configure.log" >&2; exit 1; }
# Run by make as a recursive command (the build step's target fuzz_targets), the
# build takes its jobs from that make's job server and shares the cores with the
# rest of the build; run by hand, it takes all of them.
jobs=(-j "$(nproc)")
if [[ "${MAKEFLAGS:-}" == *jobserver* ]]; then jobs=(); fi
cmake --build "$build" "${jobs[@]}" --target "${target:-fuzz_targets}" >"$log-build.log" 2>&1 ||
  { tail -n 40 "$log-build.log" >&2; exit 1; }
if [ -n "$target" ]; then echo "$(cd "$build/tools" && pwd)/$target"; fi
