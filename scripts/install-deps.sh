#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, test and run Orbalinde.
# Idempotent: when everything is already installed it only queries dpkg and
# returns within a fraction of a second.
set -euo pipefail

packages=(
    # toolchain
    g++ cmake ninja-build ccache lld pkg-config
    # test and benchmark frameworks
    libgtest-dev libbenchmark-dev
    # JUCE 7 module sources and the CMake package (juce_add_plugin, juceaide)
    juce-modules-source
    # JUCE's Linux dependencies. Debian strips the bundled zlib/libpng/libjpeg
    # from JUCE, so the system libraries are linked instead.
    libasound2-dev libjack-jackd2-dev
    libfreetype-dev libpng-dev libjpeg-dev zlib1g-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
    libgl-dev
    # JUCE finds its fonts through /etc/fonts/fonts.conf (fontconfig-config)
    fonts-dejavu-core fontconfig-config
    # DSP
    libfftw3-dev
    # locale sources: the tests build a decimal-comma locale from them (localedef)
    locales
    # the virtual display the tests that open windows run on (scripts/virtual-display.sh)
    xvfb x11-utils
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2

sudo=()
if ((EUID != 0)); then
    command -v sudo >/dev/null || { echo "install-deps: run as root or install sudo" >&2; exit 1; }
    sudo=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "install-deps: done" >&2
