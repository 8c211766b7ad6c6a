// The request/reply exchange shared by every operation of efs_mgr (internal to efs/).
//
// An exchange builds one request into the shared transmit buffer, sends it, receives
// the reply into the shared receive buffer and checks that it is a reply frame (it
// starts 7E 01); the operations decode it with the pure decoders of efs_replies.h.
// The reply is read as a frame: it ends when its length field says so,
// not after a pause on the line, and input left over from an earlier reply is
// dropped before each request. Fields are then read at fixed offsets from the start of the frame;
// a field that lies beyond the bytes received for this request is never read: the
// reply counts as bad instead (the buffer may still hold an older, longer reply).
#pragma once

#include <cstdint>

#include "efs/efs_mgr.h"
#include "efs/efs_replies.h"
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

    // The reply received for this request.
    reply_view reply() const { return reply_view(rx_buffer, received_); }

    // Records a decoded reply on the manager: its error field, when it had one, in
    // last_error, and the outcome. True for ok.
    bool accept(reply_status status, const phone_error& error);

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
