#!/bin/sh
# make_icon.sh -- redraws bootnest.ico (a box with an arrow into it) with
# ImageMagick: 256x256 (PNG), 48, 32 and 16 pixels, 32-bit colour with alpha.
set -eu
cd "$(dirname "$0")"
CONVERT=/usr/bin/convert   # ImageMagick's, not a stand-in earlier on PATH
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$CONVERT" -size 256x256 xc:none \
  -fill '#1f5f9f' -draw "roundrectangle 8,8 247,247 40,40" \
  -fill '#f2b33d' -draw "polygon 48,112 128,72 208,112 128,152" \
  -fill '#d18f1c' -draw "polygon 48,112 128,152 128,216 48,176" \
  -fill '#b5760f' -draw "polygon 208,112 128,152 128,216 208,176" \
  -fill white -draw "polygon 112,24 144,24 144,64 168,64 128,100 88,64 112,64" \
  "$tmp/icon.png"
"$CONVERT" "$tmp/icon.png" -depth 8 -define icon:auto-resize=256,48,32,16 bootnest.ico
