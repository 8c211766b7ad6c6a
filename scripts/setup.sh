#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Lumo.
# Quick when everything is already present: apt-get runs only for missing packages.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  qt6-base-dev qt6-qpa-plugins
  fonts-wqy-microhei
  dpkg-dev file
  libcli11-dev nlohmann-json3-dev
  xvfb xauth
  clang libclang-rt-14-dev
  libfuse3-dev fuse3 rsync
  libarchive-dev python3
  ser2net
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: need root (or sudo) to install ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
