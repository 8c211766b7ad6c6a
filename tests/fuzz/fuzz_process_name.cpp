// A process name from arbitrary comm file contents (what another program calls
// itself): no crash, and what is shown is one short line of printable characters.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ports/port_holders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);
    const std::string name = lumo::process_name_from_comm(raw);
    if (name.empty() || name.size() > 64) std::abort();
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) std::abort();
    }
    if (lumo::holder_text({812, name}) != name + " (pid 812)") std::abort();
    return 0;
}
