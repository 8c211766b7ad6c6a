// The link over TCP: "tcp:HOST:PORT" names, a connection to a real TCP server on this
// machine used like a serial port (same records in the trace log), a refused
// connection, and a peer that closes being a lost link.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ser2net_server.h"
#include "test_trace_log.h"
#include "transport/network_address.h"
#include "transport/serial_link.h"

namespace lumo {
namespace {

struct address_case {
    const char* name;
    std::optional<network_address> parsed;
};

TEST(NetworkAddress, NamesOfNetworkPortsAreReadOrRefusedWhole) {
    const address_case cases[] = {
        {"tcp:lab-3:4001", network_address{"lab-3", 4001}},
        {"tcp:127.0.0.1:1", network_address{"127.0.0.1", 1}},
        {"tcp:host.example_1:65535", network_address{"host.example_1", 65535}},
        {"tcp:[::1]:4001", network_address{"::1", 4001}},
        {"tcp:[fe80::1%eth0]:4001", network_address{"fe80::1%eth0", 4001}},
        {"tcp:lab-3:0", std::nullopt},        // no port 0
        {"tcp:lab-3:65536", std::nullopt},    // beyond 16 bits
        {"tcp:lab-3:40x1", std::nullopt},
        {"tcp:lab-3:", std::nullopt},
        {"tcp::4001", std::nullopt},           // no host
        {"tcp:lab-3", std::nullopt},           // no port
        {"tcp:::1:4001", std::nullopt},        // IPv6 only in brackets
        {"tcp:[lab-3]:4001", std::nullopt},    // brackets only round IPv6
        {"tcp:lab 3:4001", std::nullopt},      // no white space
        {"tcp:lab;rm -rf:4001", std::nullopt},
        {"tcp:a,b:4001", std::nullopt},
        {"udp:lab-3:4001", std::nullopt},
        {"/dev/ttyUSB0", std::nullopt},
    };
    for (const address_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_network_port(c.name), c.parsed);
        if (c.parsed) {
            // Written back in the form read.
            EXPECT_EQ(parse_network_port(network_port_name(*c.parsed)), c.parsed);
        }
    }
    EXPECT_TRUE(is_network_port_name("tcp:x"));
    EXPECT_FALSE(is_network_port_name("serial:123"));
    EXPECT_EQ(network_port_name({"::1", 4001}), "tcp:[::1]:4001");
}

// A TCP server on 127.0.0.1 for one connection: it answers each block it receives
// with `reply`, and hangs up once it has answered `answers` blocks.
class tcp_peer {
public:
    tcp_peer(std::string reply, int answers) : reply_(std::move(reply)), answers_(answers) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(address.sin_port);
        server_ = std::thread([this] { serve(); });
    }
    ~tcp_peer() {
        stop_ = true;
        server_.join();
        ::close(listener_);
    }
    std::string name() const { return "tcp:127.0.0.1:" + std::to_string(port_); }
    std::string received() const {
        std::lock_guard<std::mutex> guard(lock_);
        return received_;
    }

private:
    // Waits for `fd` to be readable, giving up when the test is over.
    bool readable(int fd) {
        while (!stop_) {
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, 20) > 0) return true;
        }
        return false;
    }
    void serve() {
        if (!readable(listener_)) return;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        for (int answered = 0; answered < answers_ && readable(connection); ++answered) {
            char buffer[4096];
            const ssize_t n = ::read(connection, buffer, sizeof buffer);
            if (n <= 0) break;
            {
                std::lock_guard<std::mutex> guard(lock_);
                received_.append(buffer, static_cast<std::size_t>(n));
            }
            ::send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        }
        ::close(connection);  // hangs up: the client's next read finds the end
    }

    std::string reply_;
    int answers_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::string received_;
    std::thread server_;
};

class NetworkLink : public ::testing::Test {
protected:
    void SetUp() override { port_disconnect(); }
    void TearDown() override { port_disconnect(); }
    test::test_trace_log trace{"network-"};
};

TEST_F(NetworkLink, AConnectionIsUsedAsASerialPortWouldBeAndTracedAlike) {
    tcp_peer peer("~reply~", 1);
    const port_connect_result opened = port_connect(peer.name().c_str());
    ASSERT_TRUE(opened) << port_open_reason(opened.error);
    EXPECT_TRUE(port_is_open());
    EXPECT_FALSE(port_lost());

    const std::uint8_t request[] = {0x7E, 0x01, 0x02, 0x00, 0xAA, 0xBB, 0x7E};
    ASSERT_TRUE(tx_data(request, sizeof request));
    std::uint8_t reply[32] = {};
    std::uint32_t got = 0;
    ASSERT_TRUE(rx_exact(reply, 7, 2000, 3000, &got));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), got), "~reply~");
    EXPECT_EQ(peer.received(), std::string(reinterpret_cast<const char*>(request), sizeof request));
    log_reception(reply, got);

    // The peer hangs up after its one answer: the next read finds the link gone.
    std::uint32_t more = 0;
    EXPECT_FALSE(rx_until(reply, 1, 3000, &more));
    EXPECT_TRUE(port_lost());
    EXPECT_TRUE(port_is_open()) << "lost, not closed: the caller decides";
    port_disconnect();
    EXPECT_FALSE(port_lost());

    const std::string text = trace.text();
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(INFO: function: tx_data:\d+ Transmitting 7 bytes\n\n)"
                                                   R"(INFO: function: print_buffer:\d+ First few bytes: 7E 01 02 00 AA BB 7E \n)")))
        << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(INFO: function: rx_data:\d+ Received 7 bytes\n\n)"
                                                   R"(INFO: function: print_buffer:\d+ First few bytes: 7E 72 65 70 6C 79 7E \n)")))
        << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(ERROR: function: rx_data:\d+ Error occurred while reading from COM port)")))
        << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(INFO: function: port_disconnect:\d+ Disconnecting from com port)")))
        << text;
}

TEST_F(NetworkLink, AWriteToAPeerThatHungUpFailsWithoutEndingTheProcess) {
    tcp_peer peer("x", 0);  // accepts, then hangs up at once
    ASSERT_TRUE(port_connect(peer.name().c_str()));
    std::uint8_t none[1];
    std::uint32_t got = 0;
    EXPECT_FALSE(rx_until(none, 1, 3000, &got));  // its end of file
    std::vector<std::uint8_t> block(100000, 0x55);
    // The first write may still be taken by the system; a later one meets the reset.
    // Without MSG_NOSIGNAL this would be a SIGPIPE and the end of the test program.
    bool failed = false;
    for (int i = 0; i < 20 && !failed; ++i) failed = !tx_data(block.data(), static_cast<std::uint32_t>(block.size()));
    EXPECT_TRUE(failed);
    EXPECT_TRUE(port_lost());
}

TEST_F(NetworkLink, APortNobodyServesIsRefusedAndLogged) {
    const std::uint16_t nobody = test::free_tcp_port();
    const std::string name = "tcp:127.0.0.1:" + std::to_string(nobody);
    const port_connect_result refused = port_connect(name.c_str());
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error, ECONNREFUSED);
    EXPECT_FALSE(port_is_open());
    const port_connect_result malformed = port_connect("tcp:no-port-here");
    EXPECT_FALSE(malformed);
    EXPECT_EQ(malformed.error, EINVAL);
    EXPECT_EQ(port_open_reason(host_unknown), "unknown host");
    const std::string text = trace.text();
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(ERROR: function: port_connect:\d+ Failed to open com port handle\n\n)"
                                                   R"(ERROR: function: port_connect:\d+ Failed to open com port handle\n\n$)")))
        << text;
}

TEST_F(NetworkLink, ReconnectingClosesTheConnectionOpenBefore) {
    tcp_peer first("a", 1);
    tcp_peer second("b", 1);
    ASSERT_TRUE(port_connect(first.name().c_str()));
    ASSERT_TRUE(port_connect(second.name().c_str()));
    const std::uint8_t ping = 0x7E;
    ASSERT_TRUE(tx_data(&ping, 1));
    std::uint8_t reply = 0;
    std::uint32_t got = 0;
    ASSERT_TRUE(rx_exact(&reply, 1, 2000, 3000, &got));
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(reply, 'b');
    EXPECT_EQ(first.received(), "");
}

}  // namespace
}  // namespace lumo
