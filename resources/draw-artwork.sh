#!/bin/sh
# Draws every picture of this folder again with tools/artwork (QPainter, fonts
# DejaVu Sans and Noto Sans CJK); the pictures are committed, so a normal build
# never runs this. Usage: resources/draw-artwork.sh [build folder]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
cmake --build "$build" --target draw-artwork >/dev/null
QT_QPA_PLATFORM=offscreen "$build/tools/artwork/draw-artwork" "$here"
