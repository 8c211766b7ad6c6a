#!/usr/bin/env bash
# Installs what is missing, builds, and shows Lumo at work.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
# Until the command-line tool lands, the smoke run is the link and frame suite.
build/tests/efs/efs_frame_tests --gtest_brief=1
