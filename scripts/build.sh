#!/usr/bin/env bash
# Configures and builds one build folder: scripts/build.sh DIR [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; shift
# -U: a layer subset left in the cache by hand must not shrink a full build.
cmake -S . -B "$dir" -G Ninja -U LUMO_LAYERS "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
