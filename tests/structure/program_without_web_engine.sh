#!/bin/sh
# Passes when ldd lists the libraries the program loads at start, those of a Qt
# program, and none of them is the web engine's. Anything else fails, ldd's own
# failure included (it lists nothing then, web engine or not).
#   program_without_web_engine.sh PROGRAM
set -u
if ! libraries=$(ldd "$1" 2>&1); then
  printf '%s\n' "$libraries"
  echo "FAIL: ldd cannot list the libraries of $1"
  exit 1
fi
printf '%s\n' "$libraries"
if ! printf '%s\n' "$libraries" | grep -q 'libQt5Core'; then
  echo "FAIL: $1 does not load libQt5Core, so the list is not that of the program"
  exit 1
fi
if printf '%s\n' "$libraries" | grep -qi 'webengine'; then
  echo "FAIL: $1 loads the web engine at start"
  exit 1
fi
echo "$1 loads no web engine library at start"
