#include "sim/efs_service.h"

#include <algorithm>

#include "sim/efs_handlers.h"

namespace lumo::sim {

namespace {

bytes bad_command(std::uint8_t code, std::span<const std::uint8_t> payload) {
    const std::size_t n = std::min<std::size_t>(payload.size(), 256);
    bytes out(n + 1);
    out[0] = code;
    std::copy_n(payload.begin(), n, out.begin() + 1);
    return out;
}

}  // namespace

std::optional<std::uint16_t> efs_sub_command(std::span<const std::uint8_t> payload) {
    if (payload.size() < 4 || payload[0] != 0x4B || payload[1] != 0x3E) return std::nullopt;
    return static_cast<std::uint16_t>(payload[2] | (payload[3] << 8));
}

bytes efs_service::handle_payload(std::span<const std::uint8_t> payload,
                                  std::optional<std::int32_t> forced_error) {
    if (payload.empty()) return bad_command(0x13, payload);
    const std::uint8_t cmd = payload[0];
    const auto sub = efs_sub_command(payload);
    // A sync poll repeats the number of the sync request right before it; after any
    // other request the same number starts a new sync (a new session counts from 1).
    if (sub != efs_cmd::sync) state_.last_sync.reset();

    if (cmd == 0x0C) {  // status: a short fixed answer
        return bytes{0x0C, 0x00, 0x00, 0x00, 0x00};
    }
    if (cmd != 0x4B) return bad_command(0x13, payload);
    if (payload.size() < 4) return bad_command(0x14, payload);

    const std::uint8_t subsystem = payload[1];
    if (subsystem == 0x04 || subsystem == 0x08) {  // handshake steps 2 and 3
        bytes out(payload.begin(), payload.begin() + 4);
        out.insert(out.end(), {0x00, 0x00, 0x00, 0x00});
        return out;
    }
    if (subsystem == 0x12 && payload[2] == 0x18 && payload[3] == 0x02) {  // framing switch
        bytes out(payload.begin(), payload.begin() + std::min<std::size_t>(payload.size(), 5));
        out.push_back(0x00);
        return out;
    }
    if (!sub) return bad_command(0x13, payload);

    auto reply = serve_efs_request(state_, *sub, payload.subspan(4), forced_error);
    if (!reply) return bad_command(0x13, payload);  // unknown sub-command
    return std::move(*reply);
}

}  // namespace lumo::sim
