#!/bin/sh
# bench_windows.sh -- start-up of the Windows runtime under Wine, side by side
# with wish86s.exe, the static wish built from the same Tcl and Tk sources
# (scripts/build-windows-deps.sh):
#
#   bootnest.exe with an attached application whose main.tcl is "update; exit"
#   wish86s.exe running the same script from disk
#
#   bench/bench_windows.sh [BUILD_DIR] [RUNS]     (defaults: build-win, 40)
#
# Both run under one Wine server kept alive for the whole run (wineserver -p)
# inside a private X server, so that neither pays for starting Wine itself.
# hyperfine measures them in turn; the machine may be busy, so the ratios of
# both the fastest and the median runs are reported (bootnest / wish; the
# aim is at most 1.25). Needs hyperfine, xvfb-run and Wine
# (scripts/install-windows-deps.sh) and a Windows build
# (scripts/build-windows.sh).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build-win}" && pwd)
RUNS=${2:-40}

if [ -z "${BOOTNEST_BENCH_XVFB:-}" ]; then
  export BOOTNEST_BENCH_XVFB=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" sh "$0" "$BUILD" "$RUNS"
fi

PACK=${BOOTNEST_PACK:-}
if [ -z "$PACK" ] && [ -f "$BUILD/CMakeCache.txt" ]; then
  PACK=$(sed -n 's/^BOOTNEST_PACK:FILEPATH=//p' "$BUILD/CMakeCache.txt")
fi
[ -n "$PACK" ] || PACK=$BUILD/host-tools/bootnest-pack
WISH=$BUILD/win-deps/install/bin/wish86s.exe
for file in "$BUILD/bootnest.exe" "$PACK" "$WISH"; do
  [ -f "$file" ] || { echo "$0: $file is missing (scripts/build-windows.sh)" >&2; exit 2; }
done
command -v hyperfine >/dev/null || { echo "$0: hyperfine is missing" >&2; exit 2; }

. "$ROOT/scripts/wine-run.sh"
WineEnv "$BUILD/wine-bench"
WineSetup
WORK=$BUILD/wine-bench/work
rm -rf "$WORK"
mkdir -p "$WORK"
printf 'update; exit\n' >"$WORK/main.tcl"
"$PACK" wrap --runtime "$BUILD/bootnest.exe" --out "$WORK/app.exe" main.tcl="$WORK/main.tcl"

wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
# Both must work before they are timed.
for command in "$WORK/app.exe" "$WISH Z:$WORK/main.tcl"; do
  # shellcheck disable=SC2086
  WineRun $command || { echo "$0: $command failed" >&2; exit 1; }
done

hyperfine -N --warmup 5 --runs "$RUNS" --export-json "$WORK/times.json" \
  -n bootnest.exe "$WINELOADER $WORK/app.exe" \
  -n wish86s.exe "$WINELOADER $WISH Z:$WORK/main.tcl"

python3 - "$WORK/times.json" <<'EOF'
import json, statistics, sys
results = {r["command"]: r["times"] for r in json.load(open(sys.argv[1]))["results"]}
ours, theirs = results["bootnest.exe"], results["wish86s.exe"]
print("start-up, bootnest.exe / wish86s.exe under Wine:")
for label, pick in (("min", min), ("median", statistics.median)):
    print(f"  {label:6} {pick(ours) * 1000:7.1f} ms / {pick(theirs) * 1000:7.1f} ms = {pick(ours) / pick(theirs):.2f}x")
EOF
