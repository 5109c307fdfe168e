#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache lld-14
  clang-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libsdl2-dev
  libvulkan-dev mesa-vulkan-drivers vulkan-validationlayers vulkan-tools
  glslc glslang-tools
  libfluidsynth-dev libspeexdsp-dev libzstd-dev libyaml-dev libcjson-dev
  libstb-dev libtinygltf-dev zlib1g-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  xvfb xauth x11-utils libx11-dev libxext-dev
  # The platform's message boxes draw with X core fonts; without them a fatal error
  # shows no box on an X server.
  xfonts-base
  # The program tests drive the real program from outside: pointer and keys through
  # XTest (xdotool), windows listed by xwininfo.
  xdotool
  # The test X servers are given a display mode with a refresh rate (xrandr).
  x11-xserver-utils
  xorriso
  fonts-dejavu-core
  openttd-openmsx sox timgm6mb-soundfont
  locales
)

# Node.js runs the outside KTX2 reader of the tests. A Node.js installed from
# elsewhere (it carries its own npm) is used as it is.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(nodejs npm)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ "${#missing[@]}" -ne 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# A locale whose decimal separator is a comma, for the locale-independence tests.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
