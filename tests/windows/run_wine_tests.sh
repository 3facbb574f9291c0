#!/bin/sh
# run_wine_tests.sh -- the Windows runtime's tests under Wine, headless and
# self-contained: one private X server, one Wine prefix and one Wine server
# for the whole run (scripts/wine-run.sh).
#
#   tests/windows/run_wine_tests.sh BUILD_DIR [PART...]
#
# BUILD_DIR is the Windows build (scripts/build-windows.sh). PARTs, all by
# default:
#   runtime  tests/windows/wine.test in the build machine's tclsh: the boot
#            of an attached application, command-line splitting through
#            launch_raw.exe, the start-up error boxes
#   crapvfs  tests/tcl/crapvfs.test inside bootnest.exe (suite_driver.tcl),
#            with Windows paths, its python3 calls served by python_bridge.tcl
#   contract tests/tcl/archivefs.test the same way: what both archive file
#            systems promise, against crapvfs::mount and zvfs::mount
#   winpaths tests/windows/crapvfs_windows.test the same way: archive names
#            and paths below mount points written the Windows way
#   windows  tests/tcl/windows.test the same way: the system commands, checked
#            against the shell through tests/tools/shell_probe.exe
#   zvfs, zlib  tests/tcl/zvfs.test and zlib.test the same way
#   miniarc  tests/tcl/miniarc.test the same way: the archive writers on the
#            ReadFile/WriteFile path
#   suite:NAME  any other suite, tests/tcl/NAME.test, the same way (not run
#            by default)
# Everything Wine writes goes below BUILD_DIR/wine-tests. bootnest-pack comes
# from BOOTNEST_PACK, else from the build's cache. BOOTNEST_SUITE_OPTIONS adds
# tcltest options for the suites (for example "-verbose t -match crapvfs-read.*").
# The exit status is 0 when every part passed.
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [runtime|crapvfs|contract|winpaths|windows|zvfs|zlib|miniarc|suite:NAME]..." >&2; exit 2; }
BUILD=$(cd "$1" && pwd)
shift
PARTS=${*:-runtime crapvfs contract winpaths windows zvfs zlib miniarc}

if [ -z "${BOOTNEST_WINE_XVFB:-}" ]; then
  export BOOTNEST_WINE_XVFB=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" sh "$0" "$BUILD" $PARTS
fi

# The cases of a suite that cannot apply inside the Windows runtime say so
# themselves: their constraints, with the reasons, are in tests/tcl/common.tcl.

PACK=${BOOTNEST_PACK:-}
if [ -z "$PACK" ] && [ -f "$BUILD/CMakeCache.txt" ]; then
  PACK=$(sed -n 's/^BOOTNEST_PACK:FILEPATH=//p' "$BUILD/CMakeCache.txt")
fi
[ -n "$PACK" ] || PACK=$BUILD/host-tools/bootnest-pack
for file in "$BUILD/bootnest.exe" "$BUILD/bootnest-stub.exe" "$BUILD/tests/windows/launch_raw.exe" \
            "$BUILD/tests/windows/shell_probe.exe" "$PACK"; do
  [ -f "$file" ] || { echo "$0: $file is missing: build with scripts/build-windows.sh" >&2; exit 2; }
done
TCLSH=$(command -v tclsh8.6 || command -v tclsh)

. "$ROOT/scripts/wine-run.sh"
WineEnv "$BUILD/wine-tests"
WineSetup
WORK=$BUILD/wine-tests/work
rm -rf "$WORK"
mkdir -p "$WORK"
# One server for every program of the run; it goes with the run.
wineserver -p
BRIDGE_PID=
Cleanup() {
  if [ -n "$BRIDGE_PID" ]; then kill "$BRIDGE_PID" 2>/dev/null || true; fi
  wineserver -k 2>/dev/null || true
}
trap Cleanup EXIT
trap 'exit 143' TERM INT HUP

failed=
Part() {
  name=$1
  shift
  echo "=== wine tests: $name"
  started=$(date +%s)
  status=0
  "$@" || status=$?
  took=$(( $(date +%s) - started ))
  if [ "$status" -eq 0 ]; then
    echo "=== wine tests: $name passed (${took}s)"
  else
    echo "=== wine tests: $name FAILED, status $status (${took}s)"
    failed="$failed $name"
  fi
}

RuntimePart() {
  BOOTNEST_SOURCE_DIR=$ROOT BOOTNEST_WIN_BUILD=$BUILD BOOTNEST_WIN_WORK=$WORK/runtime \
  BOOTNEST_PACK=$PACK BOOTNEST_LAUNCH_RAW=$BUILD/tests/windows/launch_raw.exe \
    "$TCLSH" "$ROOT/tests/tcl/run_test.tcl" "$HERE/wine.test"
}

# The suite's temporary folder is on drive C:, the sources are read through
# drive Z: (Wine's view of /); the bridge maps both back.
SuitePart() {
  suite=$1
  file=$2
  bridge=$WORK/bridge-$suite
  mkdir -p "$bridge"
  winTemp=C:/bootnest-tests
  unixTemp=$WINEPREFIX/drive_c/bootnest-tests
  rm -rf "$unixTemp"
  mkdir -p "$unixTemp"
  "$TCLSH" "$HERE/python_bridge.tcl" "$bridge" "Z:$ROOT" "$ROOT" "$winTemp" "$unixTemp" &
  BRIDGE_PID=$!
  status=0
  BOOTNEST_SOURCE_DIR=Z:$ROOT BOOTNEST_BRIDGE_DIR=Z:$bridge BOOTNEST_BUILD_DIR=Z:$BUILD \
  BOOTNEST_STUB=Z:$BUILD/bootnest-stub.exe BOOTNEST_PACK=Z:$PACK \
  BOOTNEST_SUITE_OPTIONS="-tmpdir $winTemp ${BOOTNEST_SUITE_OPTIONS:-}" \
  BOOTNEST_WINE_TIMEOUT=${BOOTNEST_SUITE_TIMEOUT:-900} \
    WineRun "$BUILD/bootnest.exe" "Z:$HERE/suite_driver.tcl" "Z:$file" || status=$?
  touch "$bridge/stop"
  wait "$BRIDGE_PID" || true
  BRIDGE_PID=
  return $status
}

for part in $PARTS; do
  case $part in
    runtime) Part runtime RuntimePart ;;
    crapvfs) Part crapvfs SuitePart crapvfs "$ROOT/tests/tcl/crapvfs.test" ;;
    contract) Part contract SuitePart contract "$ROOT/tests/tcl/archivefs.test" ;;
    winpaths) Part winpaths SuitePart winpaths "$HERE/crapvfs_windows.test" ;;
    windows) Part windows SuitePart windows "$ROOT/tests/tcl/windows.test" ;;
    zvfs) Part zvfs SuitePart zvfs "$ROOT/tests/tcl/zvfs.test" ;;
    zlib) Part zlib SuitePart zlib "$ROOT/tests/tcl/zlib.test" ;;
    miniarc) Part miniarc SuitePart miniarc "$ROOT/tests/tcl/miniarc.test" ;;
    suite:*) Part "$part" SuitePart "${part#suite:}" "$ROOT/tests/tcl/${part#suite:}.test" ;;
    *) echo "$0: unknown part $part" >&2; failed="$failed $part" ;;
  esac
done
if [ -n "$failed" ]; then
  echo "wine tests failed:$failed"
  exit 1
fi
echo "wine tests passed: $PARTS"
