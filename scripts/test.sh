#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: a normal build,
# then a build with AddressSanitizer and UndefinedBehaviorSanitizer; last, a short
# run of every fuzz target. Between the two, the Debian package is built from the
# normal build and, when run as root (as CI is, on a throwaway machine), installed,
# tried and removed again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== Build and test (build/) =="
scripts/build.sh build
ctest --test-dir build --output-on-failure -j 2

echo "== Debian package: build, install, run, remove (build/package/) =="
deb=$(readlink -f "$(scripts/package.sh build)")
echo "$deb"
if [ "$(id -u)" -ne 0 ]; then
  echo "   not root: the package is built but not installed"
elif dpkg-query -W -f='${Status}' lumo 2>/dev/null | grep -q "install ok installed"; then
  echo "   a lumo package is installed already: it is left alone, the new one is not installed"
else
  work=$(mktemp -d)
  check() { (cd "$work" && "$@") || { echo "failed: $*" >&2; dpkg -P lumo >/dev/null 2>&1; rm -rf "$work"; exit 1; }; }
  check dpkg -i "$deb" >/dev/null
  check lumo-efs --version
  check lumo-efs --simulate ls /
  for f in /usr/share/man/man1/lumo-efs.1 /usr/share/man/man1/lumo-phone-sim.1 \
           /usr/share/bash-completion/completions/lumo-efs /usr/lib/udev/rules.d/60-lumo.rules \
           /usr/share/applications/lumo.desktop; do
    check test -f "$f"
  done
  dpkg -P lumo >/dev/null
  rm -rf "$work"
  echo "   installed, ran and removed"
fi

echo "== Build and test with sanitizers (build-asan/) =="
scripts/build.sh build-asan -DLUMO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ctest --test-dir build-asan --output-on-failure -j 2

echo "== Fuzz every reader of outside bytes for a minute each (build-fuzz/) =="
scripts/fuzz.sh 60
