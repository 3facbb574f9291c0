#!/bin/sh
# setup-and-run.sh -- from a fresh Debian 12 machine to the running sample:
# installs what is missing (as root, or through sudo), configures and builds
# build/, then builds the sample application's installer and runs it
# (scripts/run-setup.sh).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

sh "$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD"
# Only what the sample needs; scripts/test.sh builds the rest.
cmake --build "$BUILD" -j "$JOBS" --target bootnest_runtime bootnest_pack
BUILD_DIR=$BUILD exec "$ROOT/scripts/run-setup.sh"
