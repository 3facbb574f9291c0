#!/bin/bash
# run-sample.sh -- attaches the sample application (apps/sample) to the
# runtime as build/sample, runs it, saves a screenshot of its window as
# build/sample.png and exits.
#
# With a display ($DISPLAY set) the window stays until it is closed; without
# one the application runs inside a private Xvfb server and closes itself.
#
#   scripts/run-sample.sh            (BUILD_DIR overrides build/)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build}
APP=$BUILD/sample
SHOT=$BUILD/sample.png
TITLE='bootnest sample'

log() { printf 'run-sample: %s\n' "$*" >&2; }

# Waits for the window to be on screen, then writes its picture to $SHOT.
screenshot() {
  local window=
  for _ in $(seq 1 100); do
    window=$(xdotool search --onlyvisible --name "^$TITLE\$" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    kill -0 "$1" 2>/dev/null || { log "the application ended before its window appeared"; return 1; }
    sleep 0.2
  done
  [ -n "$window" ] || { log "no window titled '$TITLE' appeared"; return 1; }
  sleep 1   # let Tk finish drawing
  import -window "$window" "$SHOT"
  log "screenshot: $SHOT"
}

# Runs the application, takes the screenshot and gives back its exit status.
run_app() {
  local pid status=0
  "$APP" "$@" &
  pid=$!
  screenshot "$pid" || status=1
  wait "$pid" || status=$?
  return "$status"
}

if [ "${1:-}" = --headless ]; then
  # Inside xvfb-run: the sample closes itself once the screenshot is taken.
  run_app -autoclose 3000
  exit
fi

for f in "$BUILD/bootnest" "$BUILD/bootnest-pack"; do
  [ -x "$f" ] || { log "$f is missing: build first (scripts/setup-and-run.sh)"; exit 1; }
done
# An empty entry name puts the folder's files at the archive root, so
# main.tcl lands at /bootnestvfs/main.tcl.
"$BUILD/bootnest-pack" wrap --runtime "$BUILD/bootnest" --out "$APP" "=$ROOT/apps/sample"
log "built $APP"
"$BUILD/bootnest-pack" list "$APP" | tail -n 3 >&2

if [ -n "${DISPLAY:-}" ]; then
  log "running on $DISPLAY; close the window to finish"
  run_app
else
  log "no display: running under Xvfb"
  xvfb-run -a -s "-screen 0 1024x768x24" "$0" --headless
fi
