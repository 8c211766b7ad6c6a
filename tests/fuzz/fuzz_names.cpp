// Names from the phone or a device, as printed and as put in JSON, on arbitrary bytes:
// what is printed is valid UTF-8 with no character a terminal acts on, and distinct
// names never print alike; the JSON text is valid UTF-8 that a JSON writer takes and a
// reader gets back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/terminal_text.h"

using namespace lumo::cli;

namespace {

bool valid_and_inert(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8_character_length(p + i, text.size() - i);
        if (n == 0 || p[i] < 0x20 || p[i] == 0x7F || (n == 2 && p[i] == 0xC2 && p[i + 1] <= 0x9F)) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);

    const std::string shown = printable(name);
    if (!valid_and_inert(shown)) std::abort();
    // Unmistakable: the name and the name with its last byte changed print apart.
    if (size > 0) {
        std::string other = name;
        other.back() = static_cast<char>(other.back() ^ 0x01);
        if (printable(other) == shown) std::abort();
    }

    const nlohmann::json value = json_text(name);
    const std::string dumped = json_controls_escaped(value.dump());
    if (!valid_and_inert(dumped) || nlohmann::json::parse(dumped) != value) std::abort();
    if (hex_bytes(name).size() != 2 * size) std::abort();

    looks_binary(data, size);
    return 0;
}
