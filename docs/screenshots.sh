#!/bin/sh
# Takes the README's screenshots in English and Japanese under Xvfb (real X
# windows, fonts DejaVu and Noto CJK) with private settings, and writes them
# into docs/screenshots/. Usage: docs/screenshots.sh [build folder]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
cmake --build "$build" --target take-screenshots >/dev/null
for lang in en_US ja_JP; do
  state=$(mktemp -d "${TMPDIR:-/tmp}/quorva-shots.XXXXXX")
  mkdir -p "$state/config/Quorva" "$state/data" "$state/runtime"
  chmod 700 "$state/runtime"
  printf '[General]\nlang=%s\n' "$lang" >"$state/config/Quorva/CONNECT.conf"
  XDG_CONFIG_HOME="$state/config" XDG_DATA_HOME="$state/data" XDG_RUNTIME_DIR="$state/runtime" \
    xvfb-run -a -s "-screen 0 1024x768x24" "$build/tools/screenshots/take-screenshots" "$here/screenshots" "$lang"
  rm -rf "$state"
done
ls "$here/screenshots"
