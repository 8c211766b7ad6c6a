/*
 * Composes the text for a port that did not open. A failed open joins the system's reason with
 * advice from a diagnosis made against the given roots; an unresolved name joins its reason with
 * its advice.
 */
#include "ui/open_error_text.h"

#include "ports/open_diagnosis.h"
#include "transport/serial_link.h"

namespace lumo {

std::string open_error_text(int error_number, const std::string& port) {
    return open_error_text(error_number, port, host_roots::live());
}

std::string open_error_text(int error_number, const std::string& port, const host_roots& roots) {
    if (error_number == 0) return "";
    const open_failure_diagnosis diagnosis = diagnose_open_failure(error_number, port_device_path(port), roots);
    return port + ": " + port_open_reason(error_number) + "." + advice_lines(diagnosis);
}

std::string unresolved_port_text(const std::string& name, const port_resolution& resolution) {
    const port_name_failure why = describe_unresolved(name, resolution);
    std::string text = name + ": " + why.reason + ".";
    // The newline goes in front, so without advice the text ends at the full stop.
    for (const std::string& line : why.advice) text += "\n" + line;
    return text;
}

}  // namespace lumo
