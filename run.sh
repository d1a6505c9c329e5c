#!/usr/bin/env bash
# Installs what is missing, builds what the main job needs (the two FMU libraries,
# their packages and the small importer), and runs it: a co-simulation of the
# model through the built libraries. ./test.sh builds the rest in the same tree.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/build.sh tarvane_3_fmu tarvane_2_fmu tarvane_main
BUILD_DIR="${BUILD_DIR:-build}"
exec "$BUILD_DIR/tools/tarvane_main" "$BUILD_DIR" "$@"
