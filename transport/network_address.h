// Ports over the network: "tcp:HOST:PORT" names a raw TCP port, such as a network
// serial server (ser2net, socat) serves for a module attached to another machine.
//
// The parser is a pure function of the text, so that any name a user types can be
// tried without a network.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumo {

struct network_address {
    std::string host;  // a host name, an IPv4 address or an IPv6 address (without brackets)
    std::uint16_t port = 0;
    bool operator==(const network_address&) const = default;
};

// Longest host part taken.
constexpr std::size_t network_host_capacity = 253;

// True for a name that asks for a network port: it starts with "tcp:".
bool is_network_port_name(std::string_view name);

// "tcp:HOST:PORT": HOST a host name or IPv4 address (letters, digits, ".", "-", "_"),
// or an IPv6 address in brackets ("tcp:[::1]:4001"); PORT a decimal number from 1 to
// 65535. Nothing for any other text, which is never handed to the resolver.
std::optional<network_address> parse_network_port(std::string_view name);

// The name of an address in the form the parser reads: "tcp:lab-3:4001", "tcp:[::1]:4001".
std::string network_port_name(const network_address& address);

}  // namespace lumo
