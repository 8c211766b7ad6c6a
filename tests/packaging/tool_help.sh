# Reads lumo-efs's own help, for the tests that check the completion and the man page
# against the tool. Source it with TOOL set; it sets
#   tool_options   the run's options (-p, --port, ...), one a line
#   tool_commands  the commands, one a line
# and tool_command_options COMMAND prints that command's own options, one a line.
tool_sorted() { tr ' ' '\n' | sed '/^$/d' | sort -u; }
# The lines of one section of a help text ("Options:", "Commands:"), up to a blank line.
tool_section() { awk -v heading="$1:" '$0 == heading {on = 1; next} /^$/ {on = 0} on'; }
# The options a help text lists: the first word of each option line, "-p,--port" split.
tool_options_in() { tool_section Options | grep -E '^  -' | awk '{print $1}' | tr ',' '\n' | tool_sorted; }

tool_help=$("$TOOL" --help)
tool_options=$(tool_options_in <<<"$tool_help")
tool_commands=$(tool_section Commands <<<"$tool_help" | grep -E '^  [a-z]' | awk '{print $1}' | tool_sorted)
if [ -z "$tool_options" ] || [ -z "$tool_commands" ]; then
    echo "cannot read the help of $TOOL" >&2
    exit 1
fi

tool_command_options() { "$TOOL" "$1" --help | tool_options_in; }
