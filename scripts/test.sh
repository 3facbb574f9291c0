#!/bin/sh
# test.sh -- runs every test: configures build/ when it is not yet, builds
# it, then runs CTest inside a private X server (the boot tests start the
# runtime, which needs a display).
#
#   scripts/test.sh [ctest arguments...]    e.g. scripts/test.sh -R boot
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

[ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD"
cmake --build "$BUILD" -j "$JOBS"
cd "$BUILD"
exec xvfb-run -a ctest --output-on-failure "$@"
