// The connect request's handshake attempts, counted on the wire, and the one
// file-system request that decides whether a phone that never switched answers anyway.
#include <algorithm>
#include <atomic>
#include <memory>

#include "worker/request_handlers.h"
#include "worker_fixture.h"

namespace lumo::test {
namespace {

using connect = phone_test;

const bytes step1 = {0x0C, 0x14, 0x3A, 0x7E};

struct connect_case {
    const char* name;
    int refused_switches;  // the phone refuses this many switches to non-HDLC, then accepts
    bool silent;
    bool connected;
    int attempts;
    bool probed;  // a totals query follows the handshakes that failed
};

TEST_F(connect, StopsAtTheFirstSuccessfulHandshakeOfFive) {
    const std::vector<connect_case> cases = {
        {"a phone that answers at once", 0, false, true, 1, false},
        {"a phone that refuses twice", 2, false, true, 3, false},
        // Its port answers without the switch (one already switched): warned, and on.
        {"a phone that refuses always", 99, false, true, 5, true},
        {"a silent phone", 0, true, false, 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        phone->reset_faults();
        phone->set_silent(c.silent);
        auto refusals = std::make_shared<std::atomic<int>>(c.refused_switches);
        phone->set_reply_hook([refusals](const sim::request_info& r) -> std::optional<sim::bytes> {
            const bool is_switch = r.hdlc && r.payload.size() >= 4 && r.payload[0] == 0x4B && r.payload[1] == 0x12;
            if (is_switch && refusals->fetch_sub(1) > 0) return sim::bytes{0x13, 0x7E};
            return std::nullopt;
        });
        phone->clear_requests();

        EXPECT_EQ(on_connect(), c.connected);

        const auto frames = phone->requests();
        EXPECT_EQ(std::count(frames.begin(), frames.end(), step1), c.attempts);
        EXPECT_EQ(frames.size(), std::size_t(4 * c.attempts + (c.probed ? 1 : 0)));
    }
}

}  // namespace
}  // namespace lumo::test
