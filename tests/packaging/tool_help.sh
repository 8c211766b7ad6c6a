# Reads lumo-efs's own help, for the tests that check the completion and the man page
# against the tool. Source it with TOOL set; it sets:
#   tool_options        every -x and --word the options section names, one a line
#   tool_command_lines  each command's help line ("ls [-l] [--json] PATH   ...")
#   tool_commands       the commands, one a line
# and tool_command_options CMD_LINE prints the options in one command line's synopsis.
tool_sorted() { tr ' ' '\n' | sed '/^$/d' | sort -u; }

tool_help=$("$TOOL" --help)
# Options are also read from the descriptions, where --no-log and --version are told.
tool_options=$(awk '/^Options/{on=1; next} /^$/{on=0} on' <<<"$tool_help" |
               grep -oE '(^|[ ,;])(-[a-zA-Z]|--[a-z][a-z-]*)' | sed 's/^[ ,;]//' | tool_sorted)
tool_command_lines=$(awk '/^Commands/{on=1; next} /^$/{on=0} on' <<<"$tool_help" | grep -E '^  [a-z]')
tool_commands=$(awk '{print $1}' <<<"$tool_command_lines" | tool_sorted)
if [ -z "$tool_options" ] || [ -z "$tool_commands" ]; then
    echo "cannot read the help of $TOOL" >&2
    exit 1
fi

tool_command_options() {
    sed -E 's/^ *[a-z]+//; s/ {2,}.*//' <<<"$1" | grep -oE '(-[a-zA-Z]|--[a-z][a-z-]*)' | tool_sorted || true
}
