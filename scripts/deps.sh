#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, run and test.
# Idempotent: does nothing when everything is there already.
set -euo pipefail
# Ctrl-C ends the script even when it comes as a command ends: without a trap,
# bash takes a command that did not die of it to have handled it, and goes on.
trap 'trap - INT; kill -INT $$' INT

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qtbase5-dev qttools5-dev qttools5-dev-tools libqt5serialport5-dev qtwebengine5-dev
  libquazip1-qt5-dev zlib1g-dev qtkeychain-qt5-dev
  xvfb xauth socat openssl python3
  gnome-keyring dbus dbus-x11 libsecret-tools xdotool kmod
  fonts-noto-cjk qttranslations5-l10n
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
echo "Reading the package lists (apt-get update)..."
$SUDO apt-get update -qq
# apt's own summary first (how many packages, how much to download), so a long
# download on a fresh machine is expected rather than a silent wait. The
# question it ends with is answered no; the install below asks nothing.
summary=$(LC_ALL=C $SUDO apt-get install --assume-no --no-install-recommends "${missing[@]}" 2>&1 || true)
grep -E 'newly installed|^Need to get|^After this operation' <<<"$summary" | sed 's/^/  /' || true
echo "apt's progress follows. A fresh machine takes some minutes, mostly unpacking and configuring the packages;"
echo "the download itself is short on a fast line."
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends \
  -o Dpkg::Progress-Fancy=1 "${missing[@]}"
