#!/usr/bin/env bash
# Installs the Debian 12 packages the build, tests and demo need, when any is
# missing. Run as root (or with sudo available).
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  binutils python3
  libgtest-dev libbenchmark-dev
  libopencv-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  ffmpeg
  clang-14 libclang-rt-14-dev
  qemu-user
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
