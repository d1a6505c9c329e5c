#!/usr/bin/env bash
# Installs from Debian whatever the build and tests need and the machine lacks.
# Safe to run repeatedly: apt is only touched when a package is missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libblas-dev liblapack-dev   # reference BLAS/LAPACK: no worker threads
  libtpl0 libtpl-dev          # the libraries load libtpl.so.0; tpl.h to build them
  uthash-dev
  libgtest-dev
  python3 python3-scipy       # independent reference in the tests (MATLAB files, lstsq)
  libsuitesparse-dev          # tests only: KLU behind the sparse-solver adapter's fixture
  zip unzip                   # packaging the FMUs
  clang libclang-rt-14-dev    # fuzz targets (libFuzzer + ASan)
  libsundials-dev             # benchmarks only (IDA, CVODE): built, so that CI compiles every one
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
