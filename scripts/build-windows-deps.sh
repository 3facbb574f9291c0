#!/bin/sh
# build-windows-deps.sh -- cross-build the Windows libraries that bootnest.exe
# links statically: Tcl, Tk, [incr Tcl] and Thread from Debian's source
# packages, built with their win/ configure scripts for x86_64-w64-mingw32,
# and liblzma from xz-utils. Also leaves wish86s.exe, the static wish of the
# same sources, for start-up comparisons.
#
#   scripts/build-windows-deps.sh BUILD_DIR
#
# Layout under BUILD_DIR/win-deps: src/ (fetched and unpacked sources),
# build/ (one folder per package), install/ (the prefix CMake looks in).
# Each package keeps a stamp keyed by its source version and this script, so
# a rerun rebuilds only what changed. Needs scripts/install-windows-deps.sh.
set -eu

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
mkdir -p "$1"
ROOT=$(cd "$1" && pwd)/win-deps
SRC=$ROOT/src
BUILD=$ROOT/build
PREFIX=$ROOT/install
HOST=x86_64-w64-mingw32
JOBS=${BOOTNEST_JOBS:-2}
SCRIPT_HASH=$(sha256sum "$0" | cut -c1-16)
# The POSIX-threads variant of the toolchain: the same one bootnest.exe is
# built with, so that every object agrees on the C++ runtime and on winpthreads.
export CC=$HOST-gcc-posix CXX=$HOST-g++-posix
export AR=$HOST-ar RANLIB=$HOST-ranlib RC=$HOST-windres
# A cross build runs no Windows program: the install steps that need a tclsh
# use the build machine's.
NATIVE_TCLSH=$(command -v tclsh8.6 || command -v tclsh || true)
[ -n "$NATIVE_TCLSH" ] || { echo "$0: no native tclsh (run scripts/install-deps.sh)" >&2; exit 1; }
command -v "$CC" >/dev/null || { echo "$0: no $CC (run scripts/install-windows-deps.sh)" >&2; exit 1; }

mkdir -p "$SRC" "$BUILD" "$PREFIX"
started=$(date +%s)

log() { echo "build-windows-deps: $*"; }

# Newest version of a source package that apt knows (what apt-get source takes).
SourceVersion() {
  best=
  for v in $(apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p'); do
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
  done
  echo "$best"
}

# Fetches and unpacks source package $1 at version $2 into $SRC/$1 (once).
# Returns non-zero when the archive does not serve it.
FetchSource() {
  name=$1 version=$2
  if [ -f "$SRC/$name/.version" ] && [ "$(cat "$SRC/$name/.version")" = "$version" ]; then
    return 0
  fi
  # A refusal of the archive is remembered for this version: ask once only.
  if [ -f "$SRC/$name.unavailable" ] && [ "$(cat "$SRC/$name.unavailable")" = "$version" ]; then
    log "$name $version: the archive did not serve it before (remove $SRC/$name.unavailable to retry)"
    return 1
  fi
  upstream=${version#*:}
  dsc=${name}_${upstream}.dsc
  log "fetching $name $version"
  (cd "$SRC" && apt-get source -q --download-only "$name=$version" >"$SRC/$name.fetch.log" 2>&1) || {
    log "apt-get source $name failed:"; grep '^E:' "$SRC/$name.fetch.log" >&2 || true
    echo "$version" >"$SRC/$name.unavailable"
    return 1
  }
  rm -f "$SRC/$name.unavailable"
  rm -rf "$SRC/$name" "$SRC/$name.tmp"
  (cd "$SRC" && dpkg-source -x "$dsc" "$name.tmp" >>"$SRC/$name.fetch.log" 2>&1) || {
    log "dpkg-source -x $dsc failed:"; tail -n 5 "$SRC/$name.fetch.log" >&2; exit 1; }
  mv "$SRC/$name.tmp" "$SRC/$name"
  echo "$version" >"$SRC/$name/.version"
}

# Stamp handling: a package is rebuilt when its stamp differs from $2.
IsBuilt() { [ -f "$PREFIX/.stamp-$1" ] && [ "$(cat "$PREFIX/.stamp-$1")" = "$2" ]; }
MarkBuilt() { echo "$2" >"$PREFIX/.stamp-$1"; }

# Runs a build step quietly into a log, showing its tail when it fails.
Step() {
  logFile=$1; shift
  if ! "$@" >>"$logFile" 2>&1; then
    echo "build-windows-deps: failed: $*" >&2
    tail -n 40 "$logFile" >&2
    exit 1
  fi
}

for tool in apt-cache apt-get dpkg-source; do
  command -v $tool >/dev/null || { echo "$0: no $tool (run scripts/install-windows-deps.sh)" >&2; exit 1; }
done
TCL_V=$(SourceVersion tcl8.6)
TK_V=$(SourceVersion tk8.6)
ITCL_V=$(SourceVersion itcl4)
THREAD_V=$(SourceVersion tclthread)
XZ_V=$(SourceVersion xz-utils)
[ -n "$TCL_V" ] && [ -n "$TK_V" ] && [ -n "$ITCL_V" ] && [ -n "$XZ_V" ] || {
  echo "$0: apt knows no source packages (run scripts/install-windows-deps.sh)" >&2; exit 1; }

TCL_KEY="tcl8.6=$TCL_V $SCRIPT_HASH"

# --- Tcl ---------------------------------------------------------------------
if ! IsBuilt tcl "$TCL_KEY"; then
  FetchSource tcl8.6 "$TCL_V"
  log "building Tcl $TCL_V"
  rm -rf "$BUILD/tcl"; mkdir -p "$BUILD/tcl"
  cd "$BUILD/tcl"
  Step build.log "$SRC/tcl8.6/win/configure" --host=$HOST --enable-64bit --disable-shared \
    --enable-threads --prefix="$PREFIX"
  Step build.log make -j"$JOBS" TCL_EXE="$NATIVE_TCLSH"
  Step build.log make install-binaries install-libraries TCL_EXE="$NATIVE_TCLSH"
  # Tk and the extensions compile against the private headers too.
  mkdir -p "$PREFIX/include/tcl-private/generic" "$PREFIX/include/tcl-private/win"
  cp "$SRC/tcl8.6/generic/"*.h "$PREFIX/include/tcl-private/generic/"
  cp "$SRC/tcl8.6/win/"*.h "$PREFIX/include/tcl-private/win/"
  MarkBuilt tcl "$TCL_KEY"
fi

# --- Tk ----------------------------------------------------------------------
TK_KEY="tk8.6=$TK_V $TCL_KEY"
if ! IsBuilt tk "$TK_KEY"; then
  FetchSource tk8.6 "$TK_V"
  log "building Tk $TK_V"
  rm -rf "$BUILD/tk"; mkdir -p "$BUILD/tk"
  cd "$BUILD/tk"
  Step build.log "$SRC/tk8.6/win/configure" --host=$HOST --enable-64bit --disable-shared \
    --enable-threads --with-tcl="$BUILD/tcl" --prefix="$PREFIX"
  Step build.log make -j"$JOBS" TCL_EXE="$NATIVE_TCLSH"
  Step build.log make install-binaries install-libraries TCL_EXE="$NATIVE_TCLSH"
  # The static runtime carries Tk's resources (cursors, bitmaps, dialogs):
  # its resource script includes them from here.
  mkdir -p "$PREFIX/include/tk-private/generic" "$PREFIX/include/tk-private/win" \
    "$PREFIX/share/tk-resources"
  cp "$SRC/tk8.6/generic/"*.h "$PREFIX/include/tk-private/generic/"
  cp "$SRC/tk8.6/win/"*.h "$PREFIX/include/tk-private/win/"
  cp -r "$SRC/tk8.6/win/rc/." "$PREFIX/share/tk-resources/"
  MarkBuilt tk "$TK_KEY"
fi

# --- [incr Tcl] and Thread: TEA extensions, static, against the Tcl build ---
BuildTea() {
  pkg=$1 srcName=$2 version=$3
  key="$srcName=$version $TCL_KEY"
  IsBuilt "$pkg" "$key" && return 0
  FetchSource "$srcName" "$version" || return 1
  log "building $pkg $version"
  rm -rf "$BUILD/$pkg"; mkdir -p "$BUILD/$pkg"
  cd "$BUILD/$pkg"
  Step build.log "$SRC/$srcName/configure" --host=$HOST --enable-64bit --disable-shared \
    --enable-threads --with-tcl="$BUILD/tcl" --prefix="$PREFIX" --exec-prefix="$PREFIX"
  Step build.log make -j"$JOBS" binaries TCLSH_PROG="$NATIVE_TCLSH"
  Step build.log make install-lib-binaries install-libraries TCLSH_PROG="$NATIVE_TCLSH"
  MarkBuilt "$pkg" "$key"
}
BuildTea itcl itcl4 "$ITCL_V"
threadMissing=
if [ -z "$THREAD_V" ] || ! BuildTea thread tclthread "$THREAD_V"; then
  threadMissing=1
  log "WARNING: the tclthread source package could not be fetched; Thread is not built"
fi

# --- liblzma -------------------------------------------------------------------
XZ_KEY="xz-utils=$XZ_V $SCRIPT_HASH"
if ! IsBuilt xz "$XZ_KEY"; then
  FetchSource xz-utils "$XZ_V"
  log "building liblzma $XZ_V"
  rm -rf "$BUILD/xz"; mkdir -p "$BUILD/xz"
  cd "$BUILD/xz"
  Step build.log "$SRC/xz-utils/configure" --host=$HOST --prefix="$PREFIX" \
    --disable-shared --enable-static --disable-xz --disable-xzdec --disable-lzmadec \
    --disable-lzmainfo --disable-lzma-links --disable-scripts --disable-doc --disable-nls \
    --disable-threads
  Step build.log make -j"$JOBS" -C src/liblzma
  Step build.log make -C src/liblzma install
  MarkBuilt xz "$XZ_KEY"
fi

# zlib comes from Debian's mingw package (libz-mingw-w64-dev).
[ -f /usr/$HOST/lib/libz.a ] || log "WARNING: /usr/$HOST/lib/libz.a missing (libz-mingw-w64-dev)"

log "done in $(( $(date +%s) - started )) s; prefix $PREFIX"
[ -z "$threadMissing" ] || log "WARNING: Thread is missing from $PREFIX"
