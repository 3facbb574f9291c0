#!/bin/sh
# install-deps.sh -- install every Debian package that building and testing bootnest needs.
# Safe to run again: apt-get skips what is already there.
set -eu
SUDO=
[ "$(id -u)" = 0 ] || SUDO=sudo
PACKAGES="
  build-essential cmake pkg-config
  tcl8.6 tcl8.6-dev tk8.6 tk8.6-dev
  tcl-itcl4 tcl-itcl4-dev tcl-thread
  zlib1g-dev liblzma-dev tzdata
  libx11-dev libxft-dev libxss-dev libfontconfig-dev
  googletest libgtest-dev
  clang libclang-rt-14-dev
  xvfb xauth x11-utils xdotool imagemagick
  zip unzip xz-utils gzip pigz time python3
  hyperfine strace util-linux
  desktop-file-utils
  makeself nsis bc
"
missing=
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
