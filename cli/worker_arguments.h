// The command line of one module's worker: the tool's own arguments with the choice
// of modules (--all, every --port) taken out and "--port MODULE" put in front.
#pragma once

#include <string>
#include <vector>

namespace lumo::cli {

// `args` are the arguments after the program name; `ports` the values of every --port
// they hold (as parsed). Takes out "--all" and each port option that carries one of
// those values ("-p V", "--port V", "--port=V", "-pV"), before a "--" only; the
// command's own options (mkdir -p) and its operands stay as they are.
std::vector<std::string> worker_arguments(const std::vector<std::string>& args, const std::vector<std::string>& ports,
                                          const std::string& module_port);

}  // namespace lumo::cli
