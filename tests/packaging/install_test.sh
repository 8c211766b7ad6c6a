#!/usr/bin/env bash
# Installs a build into a scratch DESTDIR, as a package would lay it out (prefix /usr),
# and checks that everything is there and works from there:
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null
usr=$dest/usr

for program in lumo lumo-efs lumo-phone-sim; do
  [ -x "$usr/bin/$program" ] || fail "$program is not installed"
done
# The driver that takes the documentation's pictures of the window is no part of it.
[ ! -e "$usr/bin/lumo-screenshot" ] || fail "lumo-screenshot is installed"
for page in lumo lumo-efs lumo-phone-sim; do
  [ -f "$usr/share/man/man1/$page.1" ] || fail "the man page of $page is not installed"
done
if command -v groff >/dev/null; then
  for page in "$usr"/share/man/man1/*.1; do
    warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  done
fi

completion=$usr/share/bash-completion/completions/lumo-efs
[ -f "$completion" ] || fail "the bash completion of lumo-efs is not installed"
bash -n "$completion" || fail "the bash completion is not valid bash"

desktop=$usr/share/applications/lumo.desktop
[ -f "$desktop" ] || fail "the desktop entry is not installed"
grep -qx 'Exec=lumo' "$desktop" || fail "the desktop entry does not start lumo"
grep -qx 'Icon=lumo' "$desktop" || fail "the desktop entry does not name the icon"
for size in 16 32 48 64 128 256; do
  icon=$usr/share/icons/hicolor/${size}x${size}/apps/lumo.png
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  if command -v file >/dev/null; then
    file "$icon" | grep -q "PNG image data, $size x $size" || fail "$icon is not a $size pixel PNG"
  fi
done

rule=$usr/lib/udev/rules.d/60-lumo.rules
[ -f "$rule" ] || fail "the udev rule is not installed under lib/udev/rules.d"
grep -q 'ENV{ID_MM_DEVICE_IGNORE}="1"' "$rule" || fail "the udev rule does not keep ModemManager away"
grep -q 'GROUP="dialout", MODE="0660"' "$rule" || fail "the udev rule does not give the port to dialout"

# The installed tools run from where they were installed.
"$usr/bin/lumo-efs" --version | grep -q '^lumo-efs ' || fail "lumo-efs --version"
listing=$(cd "$dest" && "$usr/bin/lumo-efs" --no-log --simulate ls /)
for name in efs nv; do
  grep -qx "$name" <<<"$listing" || fail "lumo-efs --simulate ls / does not list $name: $listing"
done
"$usr/bin/lumo-phone-sim" --help | grep -q '^usage: lumo-phone-sim' || fail "lumo-phone-sim --help"
echo "installed and working: $(cd "$dest" && find . -type f | wc -l) files"
