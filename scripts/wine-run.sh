#!/bin/sh
# wine-run.sh -- run a Windows program under Wine, headless and self-contained.
#
#   scripts/wine-run.sh SCRATCH_DIR PROGRAM.exe [ARGS...]
#
# Everything Wine writes (its prefix, HOME, XDG folders, temporary files)
# lands in SCRATCH_DIR, which is set up once and reused. The prefix gets a
# virtual desktop, since without a window manager Wine stalls about two
# seconds whenever a window is hidden or destroyed. Without a DISPLAY the
# program runs under xvfb-run. The exit status is the program's, or 124 when
# it outlives BOOTNEST_WINE_TIMEOUT seconds (default 120).
#
# Or source it (". scripts/wine-run.sh") in a test script and call WineEnv
# SCRATCH_DIR, WineSetup and WineRun PROGRAM [ARGS...] yourself.

WineEnv() {
  scratch=$(mkdir -p "$1" && cd "$1" && pwd)
  export HOME="$scratch/home" TMPDIR="$scratch/tmp"
  export XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share"
  export XDG_CACHE_HOME="$scratch/home/.cache" XDG_STATE_HOME="$scratch/home/.local/state"
  export XDG_RUNTIME_DIR="$scratch/run"
  export WINEPREFIX="$scratch/prefix" WINEARCH=win64
  # No desktop menus or file associations, no .NET or Gecko installers.
  export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
  export WINEDEBUG="${WINEDEBUG:-fixme-all}"
  # Debian's wrapper picks the 32-bit loader first and complains when it is
  # missing; bootnest.exe is 64-bit, so go to the 64-bit loader directly.
  if [ -x /usr/lib/wine/wine64 ]; then
    export WINELOADER=/usr/lib/wine/wine64
  else
    WINELOADER=$(command -v wine64 || command -v wine); export WINELOADER
  fi
  mkdir -p "$HOME" "$TMPDIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

# Creates the prefix once; a marker file records that it is complete.
WineSetup() {
  [ -f "$WINEPREFIX/.bootnest-ready" ] && return 0
  rm -rf "$WINEPREFIX"
  timeout 300 "$WINELOADER" wineboot.exe --init >"$TMPDIR/wineboot.log" 2>&1 || {
    echo "wine-run: wineboot failed:" >&2; tail -n 20 "$TMPDIR/wineboot.log" >&2; return 1; }
  timeout 120 wineserver -w || true
  # winemenubuilder is disabled; its start-up entry would only log an error
  # at every start of the prefix.
  "$WINELOADER" reg.exe delete 'HKLM\Software\Microsoft\Windows\CurrentVersion\RunServices' \
    /v winemenubuilder /f >>"$TMPDIR/wineboot.log" 2>&1 || true
  "$WINELOADER" reg.exe add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >>"$TMPDIR/wineboot.log" 2>&1
  "$WINELOADER" reg.exe add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >>"$TMPDIR/wineboot.log" 2>&1
  timeout 120 wineserver -w || true
  touch "$WINEPREFIX/.bootnest-ready"
}

# Runs one program with a time limit; gives its exit status.
WineRun() {
  status=0
  timeout -k 10 "${BOOTNEST_WINE_TIMEOUT:-120}" "$WINELOADER" "$@" || status=$?
  return $status
}

if [ "$(basename -- "$0")" = wine-run.sh ]; then
  set -eu
  [ $# -ge 2 ] || { echo "usage: $0 SCRATCH_DIR PROGRAM.exe [ARGS...]" >&2; exit 2; }
  if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
  fi
  WineEnv "$1"; shift
  WineSetup
  status=0
  WineRun "$@" || status=$?
  wineserver -k 2>/dev/null || true
  exit $status
fi
