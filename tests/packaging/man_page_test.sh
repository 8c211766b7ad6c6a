#!/usr/bin/env bash
# The man page of lumo-efs documents every command and option that the tool's own
# help lists, each command's options in that command's item, and renders without
# warnings:   man_page_test.sh MAN_PAGE LUMO_EFS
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
names() { grep -qE "(^|[^a-zA-Z-])$2([^a-zA-Z-]|$)" <<<"$1"; }
# A command's item: from the line after .TP that starts with its name to the next
# item or section.
item_of() {
    awk -v command="$1" '
        /^\.(TP|SH|SS)/ { if (on) exit; tp = ($0 ~ /^\.TP/); next }
        tp { line = $0; sub(/^\.[A-Z]+ */, "", line); split(line, word, " ")
             if (word[1] == command) on = 1; tp = 0 }
        on' <<<"$text"
}

for option in $tool_options; do names "$text" "$option" || fail "does not document $option"; done
for command in $tool_commands; do
    item=$(item_of "$command")
    [ -n "$item" ] || fail "has no item for the command $command"
    for option in $(tool_command_options "$command"); do
        case $option in -h | --help) continue ;; esac
        names "$item" "$option" || fail "does not document $option of $command"
    done
done
echo "the man page documents $(wc -w <<<"$tool_commands") commands and $(wc -w <<<"$tool_options") options"
