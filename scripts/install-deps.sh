#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when some are missing.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache clang libclang-rt-14-dev
    juce-modules-source
    libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev libexpat1-dev libzita-convolver-dev libsndfile1-dev
    fonts-dejavu-core
    jalv jackd2 jack-tools
    # other LV2 plug-ins on the path, as on a user's machine with a DAW: the host tests pass beside them
    lv2-examples eq10q
    xvfb x11-utils imagemagick
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
# Through env, since sudo drops the caller's environment: jackd2 would otherwise ask about
# real-time priority.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
