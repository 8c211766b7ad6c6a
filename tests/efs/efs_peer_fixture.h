// A test fixture that connects the link to a scripted phone on a pseudo-terminal.
#pragma once

#include <functional>

#include <gtest/gtest.h>

#include <string>

#include "efs/efs_mgr.h"
#include "pty_peer.h"
#include "transport/serial_link.h"
#include "transport/trace_log.h"

namespace lumo::test {

// Makes a reply from the request it answers.
using reply_maker = std::function<bytes(const bytes& request)>;

class scripted_phone : public ::testing::Test {
protected:
    void SetUp() override {
        trace_log_set_echo(timestamp_echo::none);
        ASSERT_TRUE(port_connect(peer.slave_path().c_str()));
        mgr = efs_mgr::instance();
        mgr->last_error = 0;
        // The scripted exchanges are those of the plain 1 KiB chunk.
        mgr->start_session();
        mgr->set_forced_chunk(efs_chunk_size);
    }
    void TearDown() override {
        peer.join();
        port_disconnect();
    }

    // The phone answers each of `replies` after reading one request of the given size.
    void answer(std::vector<std::pair<std::size_t, bytes>> exchanges) {
        peer.run([this, exchanges = std::move(exchanges)](pty_peer& p) {
            for (const auto& [request_size, reply] : exchanges) {
                requests.push_back(p.read_exact(request_size));
                p.write(reply);
            }
        });
    }

    // The same, each reply made from the request it answers (see reply_maker).
    void answer_with(std::vector<std::pair<std::size_t, reply_maker>> exchanges) {
        peer.run([this, exchanges = std::move(exchanges)](pty_peer& p) {
            for (const auto& [request_size, make] : exchanges) {
                requests.push_back(p.read_exact(request_size));
                p.write(make(requests.back()));
            }
        });
    }

    pty_peer peer;
    efs_mgr* mgr = nullptr;
    std::vector<bytes> requests;
};

// Fields of a reply frame placed at their frame offsets (the header takes 0 to 7).
inline bytes reply_fields(std::uint16_t subcommand, std::size_t end_offset,
                          std::initializer_list<std::pair<std::size_t, std::uint32_t>> at) {
    bytes fields(end_offset - 8, 0);
    for (const auto& [offset, value] : at) put_u32(fields, offset - 8, value);
    return reply_frame(subcommand, fields);
}

}  // namespace lumo::test
