// The far end of a pseudo-terminal, played by a test: the test's code stands where
// the phone would be and sees exactly the bytes the link puts on the wire.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace lumo::test {

using bytes = std::vector<std::uint8_t>;

class pty_peer {
public:
    pty_peer();   // opens the pair; both sides raw
    ~pty_peer();  // joins the script thread, closes the pair

    const std::string& slave_path() const { return slave_path_; }

    // Bytes the client sent, waiting at most `timeout_ms` for all `count` of them.
    bytes read_exact(std::size_t count, int timeout_ms = 2000);
    // Everything the client sends until it has been quiet for `quiet_ms`.
    bytes read_until_quiet(int quiet_ms = 50, int timeout_ms = 2000);
    void write(const bytes& data);

    // Runs `script` on a thread of its own (joined by the destructor or join()).
    void run(std::function<void(pty_peer&)> script);
    void join();

    // The phone disappears: the master side is closed.
    void hang_up();

private:
    int master_ = -1;
    int slave_keepalive_ = -1;  // keeps the pair usable while the client reopens it
    std::string slave_path_;
    std::thread script_;
};

bytes concat(std::initializer_list<bytes> parts);

// A reply frame as the phone sends it: 7E 01 <length> <payload> 7E, where the payload
// starts 4B 3E <sub-command> and `fields` follow from frame offset 8.
bytes reply_frame(std::uint16_t subcommand, const bytes& fields);
void put_u32(bytes& out, std::size_t offset, std::uint32_t value);
std::uint32_t get_u32(const bytes& in, std::size_t offset);

// The reply to the directory read `request` (a whole request frame): its handle and
// sequence number echoed at 8 and 12, the entry type at 20 and the name from 44
// (empty: the end of the directory), zero-terminated unless told otherwise.
bytes readdir_reply(const bytes& request, std::uint32_t type, const std::string& name, bool terminated = true);

// Reads the whole test log file (the tests point the trace log at their own file).
std::string read_file(const std::string& path);

}  // namespace lumo::test
