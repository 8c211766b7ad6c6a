#!/usr/bin/env bash
# A long fuzzing run of every target: bench/fuzz_long.sh [SECONDS_PER_TARGET] (default 1800).
exec "$(dirname "$0")/../scripts/fuzz.sh" "${1:-1800}"
