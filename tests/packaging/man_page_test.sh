#!/usr/bin/env bash
# A program's man page matches the program: it documents every option that the
# program's own help lists, and names in its items no option the program lacks; for a
# program with commands (lumo-efs), every command has an item that documents that
# command's options. The page renders without warnings.
#   man_page_test.sh MAN_PAGE PROGRAM
set -euo pipefail
page=$1
program=$2
fail() { echo "man page test ($(basename "$page")): $*" >&2; exit 1; }

if command -v groff >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "$warnings"
fi
# The page's words without roff's escapes, fonts and quotes.
text=$(sed -E 's/\\-/-/g; s/\\f[BIRP]//g; s/"//g' "$page")
names() { grep -qE "(^|[^a-zA-Z-])$2([^a-zA-Z-]|$)" <<<"$1"; }

# The options a help text lists, one a line: the leading words of each line that
# starts with an option ("  -p,--port PORT", "  --help, --version", "  --split[=MS]").
options_in_help() {
    awk '/^ +-/ {
        for (i = 1; i <= NF; i++) {
            word = $i
            if (word !~ /^-/) break
            more = (word ~ /,$/)
            n = split(word, parts, ",")
            for (j = 1; j <= n; j++) { part = parts[j]; sub(/\[?=.*/, "", part); if (part != "") print part }
            if (!more) break
        }
    }' | sort -u
}
# The options named in the heads of the page's items (the line after each .TP).
options_in_item_heads() {
    awk '/^\.TP/ { head = 1; next } head { print; head = 0 }' <<<"$text" |
        grep -oE '(^|[ [|])--?[a-zA-Z][a-zA-Z0-9-]*' | sed -E 's/^[ [|]//' | sort -u
}

help=$("$program" --help)
options=$(options_in_help <<<"$help")
[ -n "$options" ] || fail "cannot read the options of $program"
for option in $options; do names "$text" "$option" || fail "does not document $option"; done
known=$options

if grep -q '^Commands:$' <<<"$help"; then
    TOOL=$program
    # shellcheck source=tool_help.sh
    source "$(dirname "$0")/tool_help.sh"
    # A command's item: from the line after .TP that starts with its name to the next
    # item or section.
    item_of() {
        awk -v command="$1" '
            /^\.(TP|SH|SS)/ { if (on) exit; tp = ($0 ~ /^\.TP/); next }
            tp { line = $0; sub(/^\.[A-Z]+ */, "", line); split(line, word, " ")
                 if (word[1] == command) on = 1; tp = 0 }
            on' <<<"$text"
    }
    for command in $tool_commands; do
        item=$(item_of "$command")
        [ -n "$item" ] || fail "has no item for the command $command"
        for option in $(tool_command_options "$command"); do
            known+=$'\n'$option
            case $option in -h | --help) continue ;; esac
            names "$item" "$option" || fail "does not document $option of $command"
        done
    done
fi

for option in $(options_in_item_heads); do
    grep -qxF -- "$option" <<<"$known" || fail "documents $option, which $(basename "$program") does not have"
done
echo "the man page documents the $(wc -w <<<"$options") options of $(basename "$program")" \
     "${tool_commands:+and its $(wc -w <<<"$tool_commands") commands}"
