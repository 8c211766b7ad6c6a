/*
 * Plays the far end of a serial link over a pseudo-terminal and builds the frames it answers with.
 * The constructor opens both sides raw; the code under test opens the slave by its path, while a
 * script started by run() reads and writes the non-blocking master, with poll() doing the waiting.
 * The destructor joins the script before it closes the descriptors, because the script uses them.
 * The frame helpers store numbers with the low byte first.
 */
#include "pty_peer.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "efs/efs_request.h"

namespace lumo::test {
namespace {

// Raw mode turns off echo, line buffering and newline translation, so that binary bytes pass
// through unchanged.
void make_raw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
}

// Never negative, because poll() takes a negative timeout as no limit. Less than a millisecond
// left counts as 0.
int remaining(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

pty_peer::pty_peer() {
    int slave = -1;
    char name[256] = {};
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    make_raw(master_);
    make_raw(slave);
    slave_keepalive_ = slave;
    slave_path_ = name;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

pty_peer::~pty_peer() {
    join();
    if (master_ >= 0) close(master_);
    if (slave_keepalive_ >= 0) close(slave_keepalive_);
}

bytes pty_peer::read_exact(std::size_t count, int timeout_ms) {
    bytes out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.size() < count && master_ >= 0) {
        std::uint8_t buffer[4096];
        // Asks for no more than is still missing, so bytes beyond `count` stay queued for the next
        // read.
        ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - out.size()));
        if (n > 0) {
            out.insert(out.end(), buffer, buffer + n);
            continue;
        }
        // Linux gives EIO on the master while no slave is open; that counts as nothing to read
        // yet, not as the end.
        if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) break;
        int wait = remaining(deadline);
        if (wait == 0) break;
        pollfd p{master_, POLLIN, 0};
        poll(&p, 1, std::min(wait, 20));
    }
    return out;
}

bytes pty_peer::read_until_quiet(int quiet_ms, int timeout_ms) {
    bytes out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (master_ >= 0 && remaining(deadline) > 0) {
        pollfd p{master_, POLLIN, 0};
        // The quiet time starts anew after each arrival. It also covers the first byte: with the
        // defaults, 50 ms of silence at the start returns an empty result.
        int ready = poll(&p, 1, std::min(quiet_ms, remaining(deadline)));
        if (ready <= 0) break;
        std::uint8_t buffer[4096];
        ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) out.insert(out.end(), buffer, buffer + n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    }
    return out;
}

void pty_peer::write(const bytes& data) {
    std::size_t done = 0;
    while (done < data.size() && master_ >= 0) {
        ssize_t n = ::write(master_, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{master_, POLLOUT, 0};
            poll(&p, 1, 20);
        } else {
            break;
        }
    }
}

void pty_peer::run(std::function<void(pty_peer&)> script) {
    // An earlier script must end first: assigning to a std::thread that is still joinable
    // terminates the program.
    join();
    script_ = std::thread([this, script = std::move(script)] { script(*this); });
}

void pty_peer::join() {
    if (script_.joinable()) script_.join();
}

void pty_peer::hang_up() {
    if (slave_keepalive_ >= 0) close(slave_keepalive_);
    // Set to -1 so that the destructor does not close the descriptor a second time; for the master
    // it also ends the read and write loops.
    slave_keepalive_ = -1;
    if (master_ >= 0) close(master_);
    master_ = -1;
}

bytes concat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

bytes reply_frame(std::uint16_t subcommand, const bytes& fields) {
    // The 4 counts 4B, 3E and the two sub-command bytes. With 38 bytes of fields the payload is
    // 42, and the length goes out as 2A 00.
    const std::size_t payload = 4 + fields.size();
    bytes out = {0x7E, 0x01, static_cast<std::uint8_t>(payload), static_cast<std::uint8_t>(payload >> 8), 0x4B,
                 0x3E, static_cast<std::uint8_t>(subcommand), static_cast<std::uint8_t>(subcommand >> 8)};
    out.insert(out.end(), fields.begin(), fields.end());
    out.push_back(0x7E);
    return out;
}

// Grows `out` with zeros when it is too short. 0x12345678 is stored as 78 56 34 12.
void put_u32(bytes& out, std::size_t offset, std::uint32_t value) {
    if (out.size() < offset + 4) out.resize(offset + 4, 0);
    for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get_u32(const bytes& in, std::size_t offset) {
    std::uint32_t value = 0;
    // Goes from the highest byte down; bytes past the end of `in` count as zero, so a short
    // request is not read out of range.
    for (int i = 3; i >= 0; --i)
        value = value << 8 | (offset + i < in.size() ? in[offset + static_cast<std::size_t>(i)] : 0u);
    return value;
}

bytes readdir_reply(const bytes& request, std::uint32_t type, const std::string& name, bool terminated) {
    // Offsets are written as frame offset minus the 8 bytes that reply_frame puts in front. The 36
    // zero bytes make the name start at frame offset 44.
    bytes fields(44 - 8, 0);
    put_u32(fields, 8 - 8, get_u32(request, 8));
    put_u32(fields, 12 - 8, get_u32(request, 12));
    put_u32(fields, 20 - 8, type);
    fields.insert(fields.end(), name.begin(), name.end());
    if (terminated) fields.push_back(0);
    return reply_frame(efs_readdir, fields);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace lumo::test
