#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 60),
# starting from the seed corpora in tests/fuzz/corpus. New inputs go to a scratch
# folder; a crash leaves its input in build-fuzz/artifacts and fails the script.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -U LUMO_LAYERS -DLUMO_FUZZ=ON -DLUMO_BUILD_UI=OFF \
  -DLUMO_LAYERS="transport;platform;efs;ports;sim;mount;cli" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(nproc)" >/dev/null

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(replies handshake sim_frames sim_requests sysfs_record process_name names network_port filter backup_manifest backup_archive)
mkdir -p build-fuzz/artifacts
for t in "${targets[@]}"; do
  work=$(mktemp -d)
  echo "== fuzz_$t for ${seconds}s"
  if ! build-fuzz/tests/fuzz/fuzz_"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix=build-fuzz/artifacts/"$t"- -print_final_stats=1 \
       "$work" tests/fuzz/corpus/"$t" > build-fuzz/"$t".log 2>&1; then
    tail -40 build-fuzz/"$t".log
    rm -rf "$work"
    echo "fuzz_$t found a failure; its input is in build-fuzz/artifacts" >&2
    exit 1
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" build-fuzz/"$t".log | sed 's/^/   /'
  rm -rf "$work"
done
