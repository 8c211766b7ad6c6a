// The simulated phone's EFS sub-commands (subsystem 62): one handler each, looked up
// in a table. Reply layouts: see efs_service.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "sim/efs_state.h"
#include "sim/frame_parser.h"

namespace lumo::sim {

// Reply payload (4B 3E SUB16 fields) to the EFS request `sub` with the argument block
// `args` (what follows the header), carried out on `state`; nothing when the phone
// knows no such sub-command. A request whose fields are cut short gets EINVAL, and
// with `forced_error` a request that has an error field gets that error: neither is
// carried out.
std::optional<bytes> serve_efs_request(efs_state& state, std::uint16_t sub, std::span<const std::uint8_t> args,
                                       std::optional<std::int32_t> forced_error);

}  // namespace lumo::sim
