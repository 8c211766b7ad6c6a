// The request/reply exchange shared by every operation of efs_mgr (internal to efs/).
//
// An exchange builds one request into the shared transmit buffer, sends it, and
// receives frames into the shared receive buffer until one is the reply to this
// request (match_reply: its echo, and for reads, writes and directory reads the ids
// it carries); the operations decode it with the pure decoders of efs_replies.h.
// Input left over from earlier replies is dropped before each request, and frames that
// belong to something else (a stray, a late or repeated reply) are dropped as they
// come; each is logged as a reception of its own. A phone that repeats its replies
// sends the previous one again ahead of the next: where the reply carries nothing of
// its request but the sub-command (a stat, an open), the repeat reads as an answer,
// so an answer is only taken once no later answer is waiting behind it (see
// take_latest_answer). The wait for the reply's first byte
// is the reply size's time-out (about 1 ms per byte asked); once a frame has begun,
// its rest, whose length the frame announces, gets a fair time of its own however the
// line pauses. Fields are read at fixed offsets from the start of the frame; a field
// that lies beyond the bytes received for this request is never read: the reply counts
// as bad instead (the buffer may still hold an older, longer reply).
#pragma once

#include <cstdint>

#include "efs/efs_mgr.h"
#include "efs/efs_replies.h"
#include "efs/efs_request.h"
#include "transport/deadline.h"

namespace lumo {

extern std::uint8_t tx_buffer[efs_buffer_size];
extern std::uint8_t rx_buffer[efs_rx_buffer_size];

// The longest bytes that are no frame (and the handshake's replies) may pause between
// two bytes before they count as ended.
constexpr std::uint32_t inter_byte_guard_ms = 10;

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

    // run(), then the reply decoded by `decode(reply, error)` and accepted: the whole
    // of a single-request operation.
    template <typename Build, typename Decode>
    bool request(Build build, std::uint32_t reply_size, Decode decode) {
        if (!run(build, reply_size)) return false;
        phone_error error;
        const reply_status status = decode(reply(), error);
        return accept(status, error);
    }

    // The reply received for this request.
    reply_view reply() const { return reply_view(rx_buffer, received_); }

    // Records a decoded reply on the manager: its error field, when it had one, in
    // last_error, and the outcome. True for ok.
    bool accept(reply_status status, const phone_error& error);

    // True when the last reply was a DIAG error response naming the request: the phone
    // does not take it (an unknown command, bad parameters or a bad length).
    bool refused_by_diag() const { return refused_by_diag_; }

    // Outcomes, recorded on the manager.
    bool succeed();
    bool bad_reply();
    bool no_reply();
    bool refuse_request();

private:
    enum class arrival {
        nothing,      // no byte came in time (or the link failed)
        not_a_frame,  // bytes that do not start a reply frame
        incomplete,   // a frame that stopped before its announced end
        frame,        // a whole frame, in rx_buffer
        too_long,     // a whole frame longer than rx_buffer: its first bytes are kept
    };

    bool send_and_receive(std::uint16_t frame_length, std::uint32_t reply_size);
    // Reads one frame whose first byte comes by `first_byte_due`: its header, then
    // exactly the rest its length field announces. Each frame is logged once, whole.
    arrival receive_frame(deadline first_byte_due);
    arrival receive_too_long(std::uint32_t frame_size, deadline whole_frame_due);
    // With an answer in rx_buffer: a frame already waiting behind it that answers the
    // request too makes the first a late repeat, and the last such frame is taken.
    // Nothing is waited for, so a phone that replies once pays one look at its input.
    void take_latest_answer(const reply_key& key);

    efs_mgr& mgr_;
    efs_nonhdlc_request builder_;
    std::uint32_t received_ = 0;
    bool refused_by_diag_ = false;
};

}  // namespace lumo
