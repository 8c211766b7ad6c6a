// {serial} and {port} in local paths: each module's own names, so that one command
// line serves many modules ("lumo-efs --all get /efs/nv.bin nv-{serial}.bin").
#pragma once

#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "ports/port_names.h"

namespace lumo::cli {

// Both fit to be one component of a file name (file_name_safe).
struct module_fields {
    std::string serial;  // the module's serial number; its port's name when it has none
    std::string port;    // the tty ("ttyUSB0"), the last component of a path ("dm0"),
                         // or "HOST-PORT" for a network port
};

module_fields fields_of(const resolved_port& port);

// The simulator has neither: both are "simulator".
module_fields simulator_fields();

// Characters other than letters, digits, ".", "-" and "_" become "_", and "", "." and
// ".." become "_": a name from a device never reaches another folder.
std::string file_name_safe(std::string_view text);

// True when the text holds {serial} or {port}.
bool has_module_fields(std::string_view text);

// Replaces {serial} and {port} in the command's local operands (not its phone paths)
// and in the trace log's file name.
void expand_module_fields(command_line& line, const module_fields& fields);

}  // namespace lumo::cli
