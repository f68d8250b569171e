#!/usr/bin/env bash
# Installs the Debian packages Kelvo needs to build, test and run, when any is missing.
set -euo pipefail

# qt6-svg-dev: the workbench saves its plot as SVG.
# zlib1g-dev: libxlsxwriter's pkg-config file links -lz, and its package does not pull it in.
# valgrind: the memcheck pass of the tests.
# poppler-utils: the tests read the workshop report's PDF back (pdftotext, pdffonts, pdftoppm).
packages=(cmake g++ make pkg-config qt6-base-dev qt6-serialport-dev qt6-charts-dev
          libqt6opengl6-dev libqt6svg6 qt6-svg-dev libxlsxwriter-dev zlib1g-dev libgtest-dev
          libgmock-dev libbenchmark-dev libxkbcommon-dev unzip xvfb xauth fonts-dejavu-core
          valgrind poppler-utils)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
