#!/usr/bin/env bash
# The bash completion of lumo-efs offers exactly the commands and options that the
# tool's own help lists, each command's options after it, and local files where a
# command takes one:   completion_test.sh COMPLETION_SCRIPT LUMO_EFS
set -euo pipefail
script=$1
tool=$2
fail() { echo "completion test: $*" >&2; exit 1; }

# shellcheck source=/dev/null
source "$script"

# The words offered for a command line typed after "lumo-efs " (the last word is
# the one being completed), sorted, one a line.
offered() {
    read -r -a COMP_WORDS <<<"lumo-efs $1"
    [[ $1 == *' ' || -z $1 ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _lumo_efs
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}
same() { [ "$2" = "$3" ] || fail "$1: offered [$(echo $2)], the tool has [$(echo $3)]"; }

TOOL=$tool
# shellcheck source=tool_help.sh
source "$(dirname "$0")/tool_help.sh"
options=$tool_options
commands=$tool_commands

same "commands" "$(offered '')" "$commands"
same "options" "$(offered '-')" "$options"
same "commands after an option and its value" "$(offered '-p ttyUSB0 ')" "$commands"
while read -r line; do
    command=$(awk '{print $1}' <<<"$line")
    same "options of $command" "$(offered "--simulate $command -")" "$(tool_command_options "$line")"
done <<<"$tool_command_lines"

# Local files for the commands that take one, and for --log.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/backup.bin" "$work/notes.txt"
same "local files of get" "$(offered "get /efs/a $work/ba")" "$work/backup.bin"
same "local files of put" "$(offered "put $work/no")" "$work/notes.txt"
same "log file" "$(offered "--log $work/no")" "$work/notes.txt"
same "no local files for ls" "$(offered "ls $work/")" ""
mkdir "$work/mnt"
same "folders, not files, for mount" "$(offered "mount $work/")" "$work/mnt"
same "no files after a time-out option" "$(offered "mount --dir-timeout $work/")" ""
echo "completion matches the tool: $(wc -w <<<"$commands") commands, $(wc -w <<<"$options") options"
