// ser2net, the network serial server, in front of a device (a simulator's pty) on a
// free TCP port of this machine, set up as the README advises for a DM port: no
// telnet, no banner, no delay before forwarding, large buffers, TCP_NODELAY.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "child_process.h"

namespace lumo::test {

class ser2net_server {
public:
    // Why no ser2net can be run here (for GTEST_SKIP); nothing when it can.
    static std::optional<std::string> unavailable();

    // Starts ser2net for `device` and waits (boundedly) until it takes connections.
    explicit ser2net_server(const std::string& device);
    ~ser2net_server();  // stops it
    ser2net_server(const ser2net_server&) = delete;
    ser2net_server& operator=(const ser2net_server&) = delete;

    // True once it takes connections.
    bool listening() const { return listening_; }
    std::uint16_t port() const { return port_; }
    // "tcp:127.0.0.1:PORT", the name lumo-efs takes.
    std::string address() const;
    // What ser2net said, for a failed test's message.
    std::string said() const;
    // Ends it at once (SIGKILL): every connection through it drops.
    void kill();

    // The configuration for `device` on `port`, as the README gives it.
    static std::string configuration(const std::string& device, std::uint16_t port);

private:
    std::filesystem::path folder_;
    std::uint16_t port_ = 0;
    bool listening_ = false;
    std::unique_ptr<running_program> program_;
};

// A TCP port of 127.0.0.1 that nothing listens on just now.
std::uint16_t free_tcp_port();

}  // namespace lumo::test
