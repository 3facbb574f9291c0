#!/usr/bin/env bash
# bench_setup.sh -- the setup kit side by side with the tools that make and
# unpack one-file installers, on one payload: a copy of /usr/lib/python3.11
# and /usr/share/doc with the symbolic links dropped.
#
#   size     the installer (runtime included) against makeself --xz, NSIS
#            (SetCompressor /SOLID lzma), tar cJf and tar czf;
#   install  a silent install (every digest checked, shortcuts, uninstaller)
#            against makeself --noexec --target, tar -xJf and tar -xzf, in
#            seconds and files per second;
#   build    bootnest-pack setup against makeself --xz and makensis;
#   startup  from the start of the installer to its first wizard page drawn,
#            against wish8.6 drawing the same page from the scripts on disk.
#
#   bench/bench_setup.sh [BUILD_DIR]        (default ./build)
#
# Environment: BENCH_WORK scratch directory (default BUILD_DIR/bench-setup;
# the payload is kept and reused), BENCH_RUNS repeats of the install and
# startup measurements, the best counting (5). BENCH_REUSE=1 keeps the
# reference tools' archives and build times of an earlier run (for
# iterating on our side only; a figure to report comes from a run without
# it). The installer is built on the build's runtime (its stub stripped in
# a release build), as a release ships it; the runtime's share is reported.
# The load average is printed with the figures: the machine may be shared.
set -euo pipefail

BUILD=$(cd "${1:-./build}" && pwd)
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=${BENCH_WORK:-$BUILD/bench-setup}
RUNS=${BENCH_RUNS:-5}
REUSE=${BENCH_REUSE:-0}
TCLSH=${TCLSH:-tclsh8.6}
mkdir -p "$WORK"
cd "$WORK"
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)

now() { date +%s.%N; }
elapsed() { echo "$(now) - $1" | bc -l; }
size() { stat -c %s "$1"; }
mb() { echo "scale=1; $1 / 1000000" | bc -l; }
ratio() { echo "scale=3; $1 / $2" | bc -l; }
best() { printf '%s\n' "$@" | sort -g | head -n 1; }
log() { printf 'bench-setup: %s\n' "$*" >&2; }

# --- the payload -------------------------------------------------------------
if [ ! -d payload ]; then
  log "copying the payload"
  mkdir -p payload.tmp
  cp -a /usr/lib/python3.11 payload.tmp/python3.11
  cp -a /usr/share/doc payload.tmp/doc
  find payload.tmp -type l -delete
  mv payload.tmp payload
fi
FILES=$(find payload -type f | wc -l)
BYTES=$(du -sb payload | cut -f1)
log "payload: $FILES files, $(mb "$BYTES") MB"

# --- the runtime ---------------------------------------------------------------
# As the build makes it, and as a release ships it: the stub stripped, the
# base archive packed (LZMA for what a start never reads). A build without
# stripping (Debug, sanitizers) gives a larger runtime part.
cp "$BUILD/bootnest" runtime
RUNTIME_BYTES=$(( $(size runtime) - 256 ))

# --- building ----------------------------------------------------------------
cat > setup.conf <<CONF
[product]
name = Bench
version = 1
[files]
payload
CONF
rm -rf dist
t=$(now); "$BUILD/bootnest-pack" setup setup.conf --out dist --runtime runtime >/dev/null; OURS_BUILD=$(elapsed "$t")
OURS=dist/bench-1-setup
if [ "$REUSE" = 1 ] && [ -f reference-times ]; then
  log "reusing the reference archives and build times of an earlier run"
  . ./reference-times
else
  rm -f bench.run
  t=$(now); makeself --xz --quiet --nox11 payload bench.run bench true >/dev/null 2>&1; MS_BUILD=$(elapsed "$t")
  t=$(now); tar cJf payload.tar.xz payload; TXZ_BUILD=$(elapsed "$t")
  t=$(now); tar czf payload.tar.gz payload; TGZ_BUILD=$(elapsed "$t")
  NSIS_SIZE=- NSIS_BUILD=-
  if command -v makensis >/dev/null; then
    cat > bench.nsi <<NSI
Unicode true
SetCompressor /SOLID lzma
OutFile "bench-nsis.exe"
InstallDir "\$TEMP\\bench"
RequestExecutionLevel user
Section
SetOutPath "\$INSTDIR"
File /r "payload"
SectionEnd
NSI
    t=$(now)
    if makensis -V1 bench.nsi >/dev/null 2>&1; then
      NSIS_BUILD=$(elapsed "$t")
      NSIS_SIZE=$(size bench-nsis.exe)
    fi
  fi
  printf 'MS_BUILD=%s TXZ_BUILD=%s TGZ_BUILD=%s NSIS_BUILD=%s NSIS_SIZE=%s\n' \
    "$MS_BUILD" "$TXZ_BUILD" "$TGZ_BUILD" "$NSIS_BUILD" "$NSIS_SIZE" > reference-times
fi

# --- installing ----------------------------------------------------------------
# One X server for every run: the runtime needs a display until it boots
# without one; the silent installer shows no window.
Xvfb :77 -screen 0 1024x768x24 >/dev/null 2>&1 &
XVFB=$!
trap 'kill $XVFB ${WATCH_PID:-} 2>/dev/null || true' EXIT
export DISPLAY=:77
sleep 1

drop() { rm -rf target home; sync; }
ours=() ms=() txz=() tgz=()
for _ in $(seq 1 "$RUNS"); do
  drop; mkdir -p home
  t=$(now); HOME=$PWD/home "$OURS" --silent --user --target "$PWD/target"; ours+=("$(elapsed "$t")")
  [ "$(find target -type f | wc -l)" -ge "$FILES" ] || { log "our install lost files"; exit 1; }
  drop
  t=$(now); ./bench.run --noexec --target "$PWD/target" >/dev/null 2>&1; ms+=("$(elapsed "$t")")
  drop; mkdir target
  t=$(now); tar -xJf payload.tar.xz -C target; txz+=("$(elapsed "$t")")
  drop; mkdir target
  t=$(now); tar -xzf payload.tar.gz -C target; tgz+=("$(elapsed "$t")")
done
drop
OURS_T=$(best "${ours[@]}"); MS_T=$(best "${ms[@]}"); TXZ_T=$(best "${txz[@]}"); TGZ_T=$(best "${tgz[@]}")

# --- first wizard page ------------------------------------------------------------
# Both draw the Welcome page of the same installer: ours from its archive,
# wish from the scripts and settings on disk.
rm -rf wish-setup
"$TCLSH" <<TCL
load $BUILD/libbootnest.so Bootnest
crapvfs::mount $PWD/$OURS /inst
file mkdir wish-setup
file copy /inst/setup/config.tcl wish-setup/config.tcl
TCL
cat > wish-wizard.tcl <<TCL
lappend auto_path $ROOT/lib
package require bootnest::setup
exit [bootnest::setup::main install $PWD/wish-setup {--user}]
TCL
# The moment a window is mapped comes from the X server's own notice
# (map_watch), so that timing costs the program timed no processor time.
cc -O2 -o map_watch "$ROOT/bench/map_watch.c" -lX11
coproc WATCH { exec ./map_watch 'Bench 1 Setup'; }
WATCH_PID=$WATCH_PID
read -r -t 10 ready <&"${WATCH[0]}"
first_page() {
  local t pid mapped stale
  while read -r -t 0.05 stale <&"${WATCH[0]}"; do :; done
  t=$(now)
  HOME=$PWD/home "$@" &
  pid=$!
  read -r -t 30 mapped <&"${WATCH[0]}"
  echo "$mapped - $t" | bc -l
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
}
mkdir -p home
ours_s=() wish_s=()
for _ in $(seq 1 "$RUNS"); do
  ours_s+=("$(first_page "$OURS")")
  wish_s+=("$(first_page wish8.6 wish-wizard.tcl)")
done
OURS_S=$(best "${ours_s[@]}"); WISH_S=$(best "${wish_s[@]}")

# --- report ------------------------------------------------------------------
OURS_SIZE=$(size "$OURS"); MS_SIZE=$(size bench.run)
printf '\nload average before the run: %s; after: %s\n' "$LOAD_BEFORE" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '\npayload: %s files, %s MB; runtime part %s MB (%s%% of the installer)\n' \
  "$FILES" "$(mb "$BYTES")" "$(mb "$RUNTIME_BYTES")" "$(echo "scale=1; 100 * $RUNTIME_BYTES / $OURS_SIZE" | bc -l)"
printf '\n%-34s %10s %8s %10s %9s %10s\n' tool "size MB" "x ours" "install s" "files/s" "build s"
row() { printf '%-34s %10s %8s %10s %9s %10s\n' "$@"; }
row "bootnest setup (LZMA blocks)" "$(mb "$OURS_SIZE")" 1.00 "$OURS_T" "$(echo "$FILES / $OURS_T" | bc)" "$OURS_BUILD"
row "makeself --xz (--noexec --target)" "$(mb "$MS_SIZE")" "$(ratio "$MS_SIZE" "$OURS_SIZE")" "$MS_T" "$(echo "$FILES / $MS_T" | bc)" "$MS_BUILD"
row "tar cJf / tar -xJf" "$(mb "$(size payload.tar.xz)")" "$(ratio "$(size payload.tar.xz)" "$OURS_SIZE")" "$TXZ_T" "$(echo "$FILES / $TXZ_T" | bc)" "$TXZ_BUILD"
row "tar czf / tar -xzf" "$(mb "$(size payload.tar.gz)")" "$(ratio "$(size payload.tar.gz)" "$OURS_SIZE")" "$TGZ_T" "$(echo "$FILES / $TGZ_T" | bc)" "$TGZ_BUILD"
if [ "$NSIS_SIZE" != - ]; then
  row "makensis /SOLID lzma" "$(mb "$NSIS_SIZE")" "$(ratio "$NSIS_SIZE" "$OURS_SIZE")" "(not run)" - "$NSIS_BUILD"
fi
printf '\nsize: ours / makeself --xz = %s (target <= 1.10)\n' "$(ratio "$OURS_SIZE" "$MS_SIZE")"
printf 'install: makeself / ours = %s, tar -xJf / ours = %s (target >= 1.5 each)\n' \
  "$(ratio "$MS_T" "$OURS_T")" "$(ratio "$TXZ_T" "$OURS_T")"
printf 'first wizard page: ours %s s, wish %s s, ours / wish = %s (target <= 1.25)\n' \
  "$OURS_S" "$WISH_S" "$(ratio "$OURS_S" "$WISH_S")"
