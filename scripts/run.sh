#!/usr/bin/env bash
# Installs what is missing, builds, and opens the Lumo window: on the attached module
# when exactly one is found, otherwise on the built-in phone simulator. Without a
# display it shows the command-line tool at work instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The three programs only: the tests are built by scripts/test.sh.
LUMO_TARGETS="lumo lumo-efs lumo-phone-sim" scripts/build.sh build

efs=build/bin/lumo-efs
modules=$("$efs" ports | wc -l)

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  if [ "$modules" -eq 1 ]; then
    echo "== Attached module: $("$efs" ports); choose it in File > Device and press the connect button"
    exec build/bin/lumo
  fi
  echo "== No single module attached: the window opens on the built-in phone simulator"
  echo "   (it is already chosen in File > Device: press the connect button)"
  exec build/bin/lumo --simulate
fi

echo "== No display: showing the command-line tool instead (the window needs X11 or Wayland)"
work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
if [ "$modules" -eq 1 ]; then
  echo "== Attached module: $("$efs" ports)"
  port=()
else
  echo "== No single module attached: using the built-in phone simulator"
  build/bin/lumo-phone-sim --link "$work/phone" > "$work/sim.out" &
  sim_pid=$!
  for _ in $(seq 50); do [ -e "$work/phone" ] && break; sleep 0.1; done
  port=(--port "$work/phone")
fi
lumo_efs() { echo "\$ lumo-efs $*"; "$efs" "${port[@]}" --log "$work/log.txt" "$@"; }

lumo_efs df
lumo_efs ls -l /efs
head -c 100000 /dev/urandom > "$work/sample.bin"
lumo_efs put "$work/sample.bin" /efs/sample.bin
lumo_efs get /efs/sample.bin "$work/back.bin"
cmp "$work/sample.bin" "$work/back.bin" && echo "== Round trip of 100000 bytes: identical"
lumo_efs rm /efs/sample.bin
