#!/usr/bin/env bash
# Fuzzes the matrix-file readers for a bounded time: the libFuzzer target, built
# from their sources with AddressSanitizer and UndefinedBehaviorSanitizer in the
# fuzzing build (scripts/fuzz-build.sh).
#   scripts/fuzz-amat.sh [seconds]      (default 20)
# FUZZ_BUILD_DIR selects where the binary and the corpus live (default build/fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
out="${FUZZ_BUILD_DIR:-build/fuzz}"
binary=$(scripts/fuzz-build.sh amat_readers_fuzz)

source scripts/fuzz-sources.sh
mkdir -p "$out/corpus" "$out/seeds"

# Seeds: the first byte chooses the request, the rest is the file.
printf '\x00#1\nchar Aclass(3,4)\nTest\n1.0\nd\nchar names(2,1)\na\nb\ndouble values(2,2)\n 1 2\n 3 4 # c\n' >"$out/seeds/text"
printf '\x86#1\r\nint n(1,3)\r\n 1 -2 3\r\nfloat f(2,1)\r\n 1.5\r\n 2\r\n' >"$out/seeds/text_crlf"
printf '\xef\xbb\xbf#1\ndouble res(2,3)                             \n 1 2 3\n 4 5 6\n' >"$out/seeds/bom"
# Binary: a class matrix "Aclass" (4 x 8, "Test", "1.0", "d", "binTrans") and a
# 3 x 2 double matrix stored transposed.
{
  printf '\xa6'
  printf '\x33\x00\x00\x00\x04\x00\x00\x00\x08\x00\x00\x00\x00\x00\x00\x00\x07\x00\x00\x00Aclass\x00'
  printf 'T1dbe. ist  n  T  r  a  n  s'
  printf '\x00\x00\x00\x00\x02\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00A\x00'
  printf '\x00\x00\x00\x00\x00\x00\xf0\x3f\x00\x00\x00\x00\x00\x00\x00\x40'
  printf '\x00\x00\x00\x00\x00\x00\x08\x40\x00\x00\x00\x00\x00\x00\x10\x40'
  printf '\x00\x00\x00\x00\x00\x00\x14\x40\x00\x00\x00\x00\x00\x00\x18\x40'
} >"$out/seeds/binary"

run_fuzzer "$out/corpus" "$out/seeds"
