#!/usr/bin/env bash
# Takes a picture of the window working on the built-in phone simulator: starts the
# window under a virtual X server through lumo-screenshot (built beside lumo, never
# installed), which connects, lists a directory and saves the window.
#
#   scripts/screenshot.sh [BUILD_DIR] [PICTURE] [--copy | --hex]
#       (defaults: build, docs/lumo-window.png; --copy: a copy under way, with the
#       progress window, instead of a listing; --hex: a file's hex view)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
picture=${2:-docs/lumo-window.png}
what=--screenshot
[ "${3:-}" = --copy ] && what=--copy-screenshot
[ "${3:-}" = --hex ] && what=--hex-screenshot
case $picture in /*) ;; *) picture=$root/$picture ;; esac

scripts/setup.sh
[ -x "$build/bin/lumo-screenshot" ] || LUMO_TARGETS=lumo-screenshot scripts/build.sh "$build"
mkdir -p "$(dirname "$picture")"

# The window writes its trace log into the current folder: keep it out of the work tree.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset QT_QPA_PLATFORM
timeout 60 xvfb-run -a -s "-screen 0 1280x800x24" \
  "$root/$build/bin/lumo-screenshot" --simulate "$what" "$picture" >/dev/null
echo "saved $picture"
