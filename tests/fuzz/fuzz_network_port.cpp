// Network port names from arbitrary text: no crash, and a name that is read is made of
// a host that needs no quoting and a port number, and reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "transport/network_address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto address = lumo::parse_network_port(text);
    if (!address) return 0;
    if (address->host.empty() || address->port == 0) std::abort();
    for (char c : address->host) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '\\' || c == ';' || c == ',') std::abort();
    }
    if (lumo::parse_network_port(lumo::network_port_name(*address)) != address) std::abort();
    return 0;
}
