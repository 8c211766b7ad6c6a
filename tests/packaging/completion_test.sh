#!/usr/bin/env bash
# The bash completion of lumo-efs offers exactly the commands and options that the
# tool's own help lists, each command's own options (beside the run's) after it, and
# local files where a command takes one:   completion_test.sh COMPLETION_SCRIPT LUMO_EFS
set -euo pipefail
script=$1
TOOL=$2
fail() { echo "completion test: $*" >&2; exit 1; }
# shellcheck source=tool_help.sh
source "$(dirname "$0")/tool_help.sh"
# shellcheck source=/dev/null
source "$script"

# The words offered for a command line typed after "lumo-efs " (the last word is
# the one being completed), one a line.
offered() {
    read -r -a COMP_WORDS <<<"lumo-efs $1"
    [[ $1 == *' ' || -z $1 ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _lumo_efs
    printf '%s\n' "${COMPREPLY[@]}" | tool_sorted
}
same() { [ "$2" = "$3" ] || fail "$1: offered [$(echo $2)], the tool has [$(echo $3)]"; }

same "commands" "$(offered '')" "$tool_commands"
same "options" "$(offered '-')" "$tool_options"
same "commands after an option and its value" "$(offered '-p ttyUSB0 ')" "$tool_commands"
for command in $tool_commands; do
    same "options of $command" "$(offered "--simulate $command -")" \
         "$( (tool_command_options "$command"; echo "$tool_options") | tool_sorted)"
done

# Local files for the commands that take one, and for --log.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/backup.bin" "$work/notes.txt"
same "local files of get" "$(offered "get /efs/a $work/ba")" "$work/backup.bin"
same "local files of put" "$(offered "put --verify $work/no")" "$work/notes.txt"
same "log file" "$(offered "--log $work/no")" "$work/notes.txt"
same "log file after the command" "$(offered "ls --log $work/no")" "$work/notes.txt"
same "no local files for ls" "$(offered "ls $work/")" ""
mkdir "$work/mnt"
same "folders, not files, for mount" "$(offered "mount $work/")" "$work/mnt"
same "no files after a time-out option" "$(offered "mount --dir-timeout $work/")" ""
same "no files after --exclude" "$(offered "pull --exclude $work/")" ""
same "no files after --include" "$(offered "push --include $work/no")" ""
same "local files after a pattern" "$(offered "push --exclude '*.o' $work/no")" "$work/notes.txt"
# mkdir's own -p takes no value; elsewhere -p names the port.
same "mkdir -p" "$(offered "mkdir -p $work/")" ""
echo "completion matches the tool: $(wc -w <<<"$tool_commands") commands, $(wc -w <<<"$tool_options") options"
