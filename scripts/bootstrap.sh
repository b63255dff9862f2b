#!/usr/bin/env bash
# Installs whatever the build and the tests need that this Debian machine lacks.
# Quick when everything is there: apt is only asked when a package is missing.
set -euo pipefail

packages=(
    build-essential cmake ccache pkg-config
    juce-modules-source
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxtst-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev libgl-dev
    libgtest-dev libbenchmark-dev
    xvfb xauth lilv-utils
    openbox   # the LV2 panel in jalv's window, under a window manager
    patch liblilv-dev lv2-dev sordi desktop-file-utils
    ardour jackd2   # a real host for the LV2 check, and its VST3 scanner for the VST3 test
    valgrind python3   # callgrind counts the MIDI file reader's work in a test
    jalv dbus at-spi2-core python3-gi gir1.2-atspi-2.0   # jalv's generic controls, read as a screen reader would
    appstream groff-base man-db   # the metainfo's and the man pages' checks
    dpkg-dev debhelper fakeroot lintian git   # the Debian package, built from the files git tracks (scripts/check-debian-package.sh)
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
