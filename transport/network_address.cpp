/*
 * Turns port names of the "tcp:" form into a host and port number and back, by checking text
 * alone. The parser splits the name at its last colon, checks the port first, then holds the host
 * to the rules for bracketed or plain text. A failed check gives an empty result.
 */
#include "transport/network_address.h"

namespace lumo {
namespace {

constexpr std::string_view prefix = "tcp:";

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

// An IPv6 address, perhaps with a zone ("fe80::1%eth0"): hexadecimal digits, ":" and
// "." (an embedded IPv4 address), then after "%" a zone name.
bool is_ipv6_text(std::string_view text) {
    if (text.find(':') == std::string_view::npos) return false;
    const std::size_t zone = text.find('%');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (zone != std::string_view::npos && i > zone) {
            if (!is_name_char(c)) return false;
        } else if (i != zone && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                                  c == ':' || c == '.')) {
            return false;
        }
    }
    // Rejects a "%" with no zone after it; the colon required above means the text is not empty,
    // so the subtraction cannot wrap.
    return zone != text.size() - 1;
}

std::optional<std::uint16_t> port_number(std::string_view text) {
    // Five digits at most keep the sum within 99999, so it cannot overflow; leading zeros pass, so
    // "04001" gives 4001.
    if (text.empty() || text.size() > 5) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

bool is_network_port_name(std::string_view name) { return name.substr(0, prefix.size()) == prefix; }

std::optional<network_address> parse_network_port(std::string_view name) {
    if (!is_network_port_name(name)) return std::nullopt;
    std::string_view rest = name.substr(prefix.size());
    // The last colon, since an IPv6 host has its own: "[::1]:4001" splits into "[::1]" and "4001".
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view host = rest.substr(0, colon);
    const std::optional<std::uint16_t> port = port_number(rest.substr(colon + 1));
    if (!port) return std::nullopt;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        if (!is_ipv6_text(host)) return std::nullopt;
    } else {
        for (char c : host)
            if (!is_name_char(c)) return std::nullopt;
    }
    // Catches "tcp::4001", whose empty host passes the loop above unchecked.
    if (host.empty() || host.size() > network_host_capacity) return std::nullopt;
    return network_address{std::string(host), *port};
}

std::string network_port_name(const network_address& address) {
    // Without brackets the parser would refuse the colons in the host.
    const bool brackets = address.host.find(':') != std::string::npos;
    return std::string(prefix) + (brackets ? "[" + address.host + "]" : address.host) + ":" +
           std::to_string(address.port);
}

}  // namespace lumo
