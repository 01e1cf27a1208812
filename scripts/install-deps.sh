#!/usr/bin/env bash
# Installs the Debian 12 packages Quarvel needs to build, run and test.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config clang-format
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libssl-dev libqrcodegencpp-dev qtkeychain-qt6-dev libfontconfig-dev libxcb1-dev
    libzbar-dev libzbar0 qt6-pdf-dev libqt6pdf6
    fonts-jetbrains-mono python3-mnemonic fonts-materialdesignicons-webfont python3-cryptography
    xvfb xauth poppler-utils zbar-tools imagemagick chromium
    dbus dbus-daemon dbus-bin gnome-keyring gcr xdotool python3-pyatspi at-spi2-core
    clang-14 libclang-rt-14-dev libfuzzer-14-dev
    dpkg-dev file help2man lintian desktop-file-utils appstream debootstrap
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
