// The request/reply exchange shared by every operation of efs_mgr (internal to efs/).
//
// An exchange builds one request into the shared transmit buffer, sends it, receives
// the reply into the shared receive buffer and checks that it is a reply frame (it
// starts 7E 01). The reply is read as a frame: it ends when its length field says so,
// not after a pause on the line, and input left over from an earlier reply is
// dropped before each request. Fields are then read at fixed offsets from the start of the frame;
// a field that lies beyond the bytes received for this request is never read: the
// reply counts as bad instead (the buffer may still hold an older, longer reply).
#pragma once

#include <cstdint>

#include "efs/efs_mgr.h"
#include "efs/efs_request.h"

namespace lumo {

extern std::uint8_t tx_buffer[efs_buffer_size];
extern std::uint8_t rx_buffer[efs_buffer_size];

class efs_mgr::exchange {
public:
    explicit exchange(efs_mgr& mgr) : mgr_(mgr) {}

    // Builds the request with `build(builder, destination, capacity, frame_length)`,
    // sends it and reads one reply of up to `reply_size` bytes. False when the request
    // could not be built or the reply fails the frame check.
    template <typename Build>
    bool run(Build build, std::uint32_t reply_size) {
        std::uint16_t frame_length = 0;
        if (!build(builder_, tx_buffer, sizeof tx_buffer, frame_length)) return refuse_request();
        return send_and_receive(frame_length, reply_size);
    }

    efs_nonhdlc_request& builder() { return builder_; }

    // Reads the error field at `offset` into last_error. False on a non-zero value
    // (phone_error) or a reply too short to hold it (bad_reply).
    bool error_field(std::size_t offset);

    bool u32(std::size_t offset, std::uint32_t& value);
    bool i32(std::size_t offset, std::int32_t& value);
    bool u16(std::size_t offset, std::uint16_t& value);
    bool u8(std::size_t offset, std::uint8_t& value);
    bool has(std::size_t offset, std::size_t size) const { return offset + size <= received_; }
    std::uint32_t received() const { return received_; }

    // Outcomes, recorded on the manager.
    bool succeed();
    bool bad_reply();
    bool no_reply();
    bool refuse_request();

private:
    bool send_and_receive(std::uint16_t frame_length, std::uint32_t reply_size);
    // Reads one reply frame: its header within the reply size's time-out, then exactly
    // the rest its length field announces. The reply is logged once, whole.
    void receive_frame(std::uint32_t reply_size);
    bool frame_check();

    efs_mgr& mgr_;
    efs_nonhdlc_request builder_;
    std::uint32_t received_ = 0;
    bool overrun_ = false;  // the length field announced more than rx_buffer holds
};

}  // namespace lumo
