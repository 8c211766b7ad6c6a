#!/usr/bin/env bash
# Builds the Debian package of Lumo from a build folder (default build/), bringing the
# build up to date first, and prints the package's path:
#   scripts/package.sh [BUILD_DIR]        ->  BUILD_DIR/package/lumo_<version>_<arch>.deb
# Install it with  sudo apt install ./BUILD_DIR/package/lumo_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ -f "$build/CMakeCache.txt" ]; then
  cmake --build "$build" >/dev/null
else
  scripts/build.sh "$build" >/dev/null
fi
rm -rf "$build/package"
if ! log=$(cpack --config "$build/CPackConfig.cmake" -B "$build/package" 2>&1); then
  echo "$log" >&2
  exit 1
fi
rm -rf "$build/package/_CPack_Packages"
ls "$build"/package/lumo_*.deb
