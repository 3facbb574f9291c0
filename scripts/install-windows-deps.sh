#!/bin/sh
# install-windows-deps.sh -- install what cross-building the Windows executable
# and testing it under Wine needs: the mingw-w64 toolchain, Wine, Xvfb and
# xdotool, and a deb-src entry so that apt-get source can fetch the Tcl, Tk,
# [incr Tcl] and Thread sources. Safe to run again. Run as root.
set -eu
SUDO=
[ "$(id -u)" = 0 ] || SUDO=sudo

# apt-get source needs the source indexes. Debian 12 keeps its archives in the
# deb822 file debian.sources; older set-ups use a one-line sources.list.
SOURCES_FILE=/etc/apt/sources.list.d/debian.sources
LIST_FILE=/etc/apt/sources.list
DEBSRC_FILE=/etc/apt/sources.list.d/bootnest-deb-src.list
changed=0
if [ -f "$SOURCES_FILE" ]; then
  if grep -q '^Types: *deb *$' "$SOURCES_FILE"; then
    $SUDO sed -i 's/^Types: *deb *$/Types: deb deb-src/' "$SOURCES_FILE"
    changed=1
  fi
elif [ -f "$LIST_FILE" ] && grep -q '^deb ' "$LIST_FILE" && ! grep -q '^deb-src ' "$LIST_FILE"; then
  if [ ! -f "$DEBSRC_FILE" ]; then
    grep '^deb ' "$LIST_FILE" | sed 's/^deb /deb-src /' | $SUDO tee "$DEBSRC_FILE" >/dev/null
    changed=1
  fi
fi

PACKAGES="
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev libz-mingw-w64-dev
  wine wine64 osslsigncode openssl
  dpkg-dev make tcl8.6
  xvfb xauth xdotool x11-utils imagemagick
  cmake
"
missing=
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
# The source indexes are there once a source package of ours can be described.
if [ "$changed" = 1 ] || [ -n "$missing" ] || ! apt-cache showsrc tcl8.6 2>/dev/null | grep -q '^Package:'; then
  $SUDO apt-get update
fi
if [ -n "$missing" ]; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
