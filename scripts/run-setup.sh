#!/bin/bash
# run-setup.sh -- builds the sample application's installer and runs it.
#
# 1. attaches the sample (apps/sample) to the runtime as build/sample;
# 2. builds its installer from apps/sample-setup/setup.conf with
#    "bootnest-pack setup": build/dist/bootnest-sample-1.0.0-setup;
# 3. with a display ($DISPLAY set) runs the installer's wizard there;
#    without one, installs silently into a scratch home (build/setup-home),
#    checks and removes that installation with its uninstaller, then runs
#    the wizard inside Xvfb, driven through its keyboard bindings, and saves a
#    picture of each page as build/setup-wizard-N-PAGE.png.
#
#   scripts/run-setup.sh            (BUILD_DIR overrides build/)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build}
INSTALLER=$BUILD/dist/bootnest-sample-1.0.0-setup
SCRATCH=$BUILD/setup-home
TITLE='Bootnest Sample 1.0.0 Setup'

log() { printf 'run-setup: %s\n' "$*" >&2; }

# Inside Xvfb: runs the wizard with HOME=$SCRATCH, presses its keys and
# takes a picture of each page.
drive_wizard() {
  HOME=$SCRATCH "$INSTALLER" --user &
  local pid=$! window= n=0
  for _ in $(seq 1 100); do
    window=$(xdotool search --onlyvisible --name "^$TITLE\$" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { log "the wizard did not appear"; kill "$pid"; return 1; }
  xdotool windowfocus --sync "$window"
  sleep 0.3
  shot() { n=$((n + 1)); import -window "$window" "$BUILD/setup-wizard-$n-$1.png"; log "page: $BUILD/setup-wizard-$n-$1.png"; }
  keys() { for key in "$@"; do xdotool key "$key"; sleep 0.3; done; }
  shot welcome;     keys Return
  shot license;     keys alt+a Return
  shot destination; keys Return
  shot ready;       keys Return
  for _ in $(seq 1 100); do [ -e "$SCRATCH/.local/opt/bootnest-sample/uninstall" ] && break; sleep 0.1; done
  sleep 0.5
  shot finish;      keys alt+s Return
  wait "$pid"
}

if [ "${1:-}" = --wizard ]; then
  drive_wizard
  exit
fi

for f in "$BUILD/bootnest" "$BUILD/bootnest-pack"; do
  [ -x "$f" ] || { log "$f is missing: build first (scripts/setup-and-run.sh)"; exit 1; }
done
"$BUILD/bootnest-pack" wrap --runtime "$BUILD/bootnest" --out "$BUILD/sample" "=$ROOT/apps/sample"
BOOTNEST_BUILD=$BUILD "$BUILD/bootnest-pack" setup "$ROOT/apps/sample-setup/setup.conf" --out "$BUILD/dist"

if [ -n "${DISPLAY:-}" ]; then
  log "running the installer on $DISPLAY"
  exec "$INSTALLER"
fi

log "no display: a silent install into $SCRATCH, then the wizard under Xvfb"
rm -rf "$SCRATCH"
mkdir -p "$SCRATCH/Desktop"
# Without a display the runtime boots without Tk: the silent install needs none.
HOME=$SCRATCH "$INSTALLER" --silent --user
find "$SCRATCH" -newer "$INSTALLER" | sed "s|^$SCRATCH|  ~|" >&2
HOME=$SCRATCH "$SCRATCH/.local/opt/bootnest-sample/uninstall" --silent
# The Desktop folder was there before the installation (made above): it stays.
left=$(cd "$SCRATCH" && find . -mindepth 1 ! -path ./Desktop | tr "\n" " ")
log "installed, then removed; left in $SCRATCH besides its Desktop folder: ${left:-nothing}"
rm -rf "$SCRATCH"
mkdir -p "$SCRATCH/Desktop"
xvfb-run -a -s "-screen 0 1024x768x24" "$0" --wizard
log "the wizard installed into $SCRATCH/.local/opt/bootnest-sample"
