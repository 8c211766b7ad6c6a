#include "cli/ports_command.h"

#include <cstdio>
#include <vector>

#include "cli/cli_session.h"
#include "cli/port_table.h"
#include "cli/terminal_text.h"
#include "ports/module_ports.h"

namespace lumo::cli {

int command_ports(const command_line& line) {
    const std::vector<module_port> found = list_module_ports(host_roots::live());
    if (line.json) {
        std::printf("%s\n", port_json(found).c_str());
    } else if (line.long_listing) {
        std::fputs(port_table(found).c_str(), stdout);
    } else {
        for (const auto& port : found) std::printf("%s\n", printable(port.device.friendly_name).c_str());
    }
    return exit_ok;
}

}  // namespace lumo::cli
