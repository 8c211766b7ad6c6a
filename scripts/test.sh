#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: a normal build,
# then a build with AddressSanitizer and UndefinedBehaviorSanitizer; last, a short
# run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== Build and test (build/) =="
scripts/build.sh build
ctest --test-dir build --output-on-failure -j 2

echo "== Build and test with sanitizers (build-asan/) =="
scripts/build.sh build-asan -DLUMO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ctest --test-dir build-asan --output-on-failure -j 2

echo "== Fuzz every reader of outside bytes for a minute each (build-fuzz/) =="
scripts/fuzz.sh 60
