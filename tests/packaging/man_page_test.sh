#!/usr/bin/env bash
# The man page of lumo-efs names every command and option that the tool's own help
# lists, and renders without warnings:   man_page_test.sh MAN_PAGE LUMO_EFS
set -euo pipefail
page=$1
TOOL=$2
fail() { echo "man page test: $*" >&2; exit 1; }
# shellcheck source=tool_help.sh
source "$(dirname "$0")/tool_help.sh"

if command -v groff >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "$warnings"
fi
# The page's words without roff's escapes, fonts and quotes.
text=$(sed -E 's/\\-/-/g; s/\\f[BIRP]//g; s/"//g' "$page")
documented() { grep -qE "(^|[^a-z-])$1([^a-z-]|$)" <<<"$text"; }
# The heading of the item that documents a command: the line after .TP that starts
# with the command's name.
item_of() { grep -A1 -E '^\.TP' <<<"$text" | sed -E 's/^\.[A-Z]+ *//' | grep -E "^$1( |$)" | head -1; }

for option in $tool_options; do documented "$option" || fail "does not document $option"; done
while read -r line; do
    command=$(awk '{print $1}' <<<"$line")
    item=$(item_of "$command")
    [ -n "$item" ] || fail "has no item for the command $command"
    for option in $(tool_command_options "$line"); do
        grep -qE "(^| |\[)$option( |\]|$)" <<<"$item" || fail "does not document $option of $command: $item"
    done
done <<<"$tool_command_lines"
echo "the man page documents $(wc -w <<<"$tool_commands") commands and $(wc -w <<<"$tool_options") options"
