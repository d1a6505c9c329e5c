#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: a co-simulation of the
# model through the built libraries.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/build.sh
BUILD_DIR="${BUILD_DIR:-build}"
exec "$BUILD_DIR/tools/tarvane_main" "$BUILD_DIR" "$@"
