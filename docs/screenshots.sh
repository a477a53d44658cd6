#!/usr/bin/env bash
# Takes the README's screenshots again, in English and Japanese, of the program
# as the demo runs it: the watch emulator and the stand-in service started as
# scripts/demo.sh starts them, the program under Xvfb (real X windows, fonts
# DejaVu and Noto CJK) with private settings and keyring. Writes them into
# docs/screenshots/. Installs and builds what it needs first.
#   docs/screenshots.sh [build folder]      default: build
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build}
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
"$root/scripts/deps.sh"
QUORVA_BUILD_TARGETS="take-screenshots watch-emulator" "$root/scripts/build.sh" "$build" \
  -DQUORVA_WERROR=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" >/dev/null
# shellcheck source=scripts/demo-setup.sh
. "$root/scripts/demo-setup.sh"

# The demo's program here is xvfb-run, which runs the picture taker.
state=""
cleanup() {
  demo_teardown "$state" xvfb-run
  if [ -n "$state" ]; then rm -rf "$state"; fi
  if [ -n "$demo_runtime" ]; then rm -rf "$demo_runtime"; fi
}
trap cleanup EXIT INT TERM

failed=0
for lang in en_US ja_JP; do
  # The demo's watch for the import, answering at a real line's pace so the
  # picture catches the import half way; the same watch in its bootloader for
  # the model choice.
  for scene in import model-choice; do
    state=$(mktemp -d "${TMPDIR:-/tmp}/quorva-shots.XXXXXX")
    demo_runtime_folder
    options=(--throttle)
    [ "$scene" = model-choice ] && options=(--mode bootloader)
    demo_setup "$state" "$build" "${options[@]}"
    printf 'lang=%s\n' "$lang" >>"$state/config/Quorva/CONNECT.conf"
    echo "Taking $scene ($lang) ..."
    demo_with_keyring xvfb-run -a -s "-screen 0 1024x768x24" \
      "$build/tools/screenshots/take-screenshots" "$here/screenshots" "$lang" "$scene" || failed=1
    cleanup
    state=""
    demo_runtime=""
  done
done
ls "$here/screenshots"
exit $failed
