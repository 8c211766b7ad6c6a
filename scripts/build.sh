#!/usr/bin/env bash
# Configures and builds one build folder: scripts/build.sh DIR [extra cmake options...]
# With LUMO_TARGETS set (names separated by spaces), only those targets and what they
# need are built: a newcomer's first run need not build every test.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; shift
# -U: a layer subset left in the cache by hand must not shrink a full build.
cmake -S . -B "$dir" -G Ninja -U LUMO_LAYERS "$@" >/dev/null
targets=()
for t in ${LUMO_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
