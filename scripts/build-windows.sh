#!/bin/sh
# build-windows.sh -- cross-builds the Windows runtime, BUILD_DIR/bootnest.exe:
# the static Tcl, Tk, [incr Tcl] and liblzma (scripts/build-windows-deps.sh,
# cached in BUILD_DIR/win-deps), then the CMake tree configured with
# cmake/toolchain-mingw64.cmake. Safe to run again: every step keeps what is
# up to date.
#
#   scripts/build-windows.sh [BUILD_DIR]       (default: build-win)
#
# Needs scripts/install-windows-deps.sh (and scripts/install-deps.sh for the
# build machine's own compilers and Tcl). BOOTNEST_PACK may name a native
# bootnest-pack (for example build/bootnest-pack); otherwise the tree builds
# one for the build machine. Then tests/windows/run_wine_tests.sh BUILD_DIR
# runs the tests under Wine.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-win}
JOBS=${JOBS:-2}
mkdir -p "$BUILD"
BUILD=$(cd "$BUILD" && pwd)

sh "$ROOT/scripts/build-windows-deps.sh" "$BUILD"

# Configure once; later runs let the generated build system decide whether
# CMake must run again. A pack tool named now is passed on.
if [ ! -f "$BUILD/CMakeCache.txt" ] || [ -n "${BOOTNEST_PACK:-}" ]; then
  set -- -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw64.cmake" -DCMAKE_BUILD_TYPE=Release
  [ -z "${BOOTNEST_PACK:-}" ] || set -- "$@" -DBOOTNEST_PACK="$BOOTNEST_PACK"
  cmake -S "$ROOT" -B "$BUILD" "$@"
fi
cmake --build "$BUILD" -j "$JOBS"
echo "build-windows: $BUILD/bootnest.exe"
