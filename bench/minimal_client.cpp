/*
 * Talks to the phone's file service with one request on the wire at a time and little work around
 * it. Each operation packs its arguments, and exchange frames and sends them and leaves the whole
 * reply in reply_. Callers pick fields out of it by offsets that count from the start of the
 * frame, header included, and must do so before the next exchange overwrites it. Copies and
 * listings open, loop and close with the handle from the first reply; a failed step ends them with
 * false.
 */
#include "minimal_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "efs/efs_request.h"
#include "efs/efs_types.h"

namespace bench {
namespace {

// Low byte first, whatever the host's byte order: 1024 becomes 00 04 00 00.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_path(std::vector<std::uint8_t>& out, const std::string& path) {
    out.insert(out.end(), path.begin(), path.end());
    out.push_back(0);
}

// A terminal may hand over a reply in pieces, hence the loop. The 2 s limit is for each wait, not
// for the whole read; a timeout, an error or end of file gives false.
bool read_exact(int fd, std::uint8_t* data, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) return false;
        ssize_t n = read(fd, data + got, count - got);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// Raw mode stops the terminal from echoing or translating bytes, which would damage binary frames.
// A failed open is not reported here: fd_ stays negative and the first exchange returns false.
minimal_client::minimal_client(const std::string& port) {
    fd_ = open(port.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    if (fd_ >= 0 && tcgetattr(fd_, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd_, TCSANOW, &t);
    }
}

minimal_client::~minimal_client() {
    if (fd_ >= 0) close(fd_);
}

bool minimal_client::exchange(std::uint16_t subcommand, const std::vector<std::uint8_t>& arguments) {
    std::vector<std::uint8_t> frame = {0x7E, 0x01, 0, 0, 0x4B, 0x3E, static_cast<std::uint8_t>(subcommand),
                                       static_cast<std::uint8_t>(subcommand >> 8)};
    frame.insert(frame.end(), arguments.begin(), arguments.end());
    // Taken before the closing 0x7E is added, so it counts neither that byte nor the 4-byte
    // header. A close request with a 4-byte handle has length 8 and is 13 bytes on the wire.
    std::size_t length = frame.size() - 4;
    frame[2] = static_cast<std::uint8_t>(length);
    frame[3] = static_cast<std::uint8_t>(length >> 8);
    frame.push_back(0x7E);
    if (write(fd_, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return false;
    reply_.assign(4, 0);
    if (!read_exact(fd_, reply_.data(), 4) || reply_[0] != 0x7E || reply_[1] != 0x01) return false;
    // The header gives the payload's length, and one more byte closes the frame: length 8 means 9
    // more bytes and a reply_ of 13.
    std::size_t rest = (reply_[2] | reply_[3] << 8) + 1u;
    reply_.resize(4 + rest);
    return read_exact(fd_, reply_.data() + 4, rest);
}

std::uint32_t minimal_client::u32(std::size_t offset) const {
    // A reply too short for the field yields a value that fails the callers' comparisons with 0,
    // so they need no length check of their own.
    if (offset + 4 > reply_.size()) return 0xFFFFFFFF;
    return reply_[offset] | reply_[offset + 1] << 8 | reply_[offset + 2] << 16 | std::uint32_t(reply_[offset + 3]) << 24;
}

bool minimal_client::copy_to_pc(const std::string& phone_file, std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> args;
    put32(args, lumo::efs_open_read_only);
    put32(args, 0);
    put_path(args, phone_file);
    if (!exchange(lumo::efs_open, args) || u32(12) != 0) return false;
    std::uint32_t fd = u32(8);
    data.clear();
    // Only a short read ends the loop, so a file of exactly 1 MiB takes 1024 full reads and one
    // more that brings no data.
    for (std::uint32_t offset = 0;; offset += 1024) {
        args.clear();
        put32(args, fd);
        put32(args, 1024);
        put32(args, offset);
        if (!exchange(lumo::efs_read, args) || u32(20) != 0) return false;
        std::uint32_t count = u32(16);
        // Keeps the copy inside the reply. Testing count against 1024 first also means that 24 +
        // count cannot wrap.
        if (count > 1024 || 24 + count > reply_.size()) return false;
        data.insert(data.end(), reply_.begin() + 24, reply_.begin() + 24 + count);
        if (count < 1024) break;
    }
    args.clear();
    put32(args, fd);
    return exchange(lumo::efs_close, args) && u32(8) == 0;
}

bool minimal_client::copy_to_phone(const std::string& phone_file, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> args;
    put32(args, lumo::efs_open_write_create_truncate);
    put32(args, lumo::efs_new_file_mode);
    put_path(args, phone_file);
    if (!exchange(lumo::efs_open, args) || u32(12) != 0) return false;
    std::uint32_t fd = u32(8);
    for (std::size_t offset = 0; offset < data.size(); offset += 1024) {
        // The last piece may be shorter: 2500 bytes go out as 1024, 1024 and 452. Empty data sends
        // no write, just the open and the close.
        std::size_t n = std::min<std::size_t>(1024, data.size() - offset);
        args.clear();
        put32(args, fd);
        put32(args, static_cast<std::uint32_t>(offset));
        args.insert(args.end(), data.begin() + offset, data.begin() + offset + n);
        if (!exchange(lumo::efs_write, args) || u32(20) != 0) return false;
    }
    args.clear();
    put32(args, fd);
    return exchange(lumo::efs_close, args) && u32(8) == 0;
}

bool minimal_client::list(const std::string& dir, std::size_t& entries, bool stat_each) {
    std::vector<std::uint8_t> args;
    put_path(args, dir);
    if (!exchange(lumo::efs_opendir, args) || u32(12) != 0) return false;
    std::uint32_t handle = u32(8);
    entries = 0;
    // An empty name at offset 44 marks the end, so 200 entries take 201 reads, 203 exchanges with
    // the open and close; stat_each adds one for each entry.
    for (std::uint32_t seq = 1;; ++seq) {
        args.clear();
        put32(args, handle);
        put32(args, seq);
        if (!exchange(lumo::efs_readdir, args) || reply_.size() < 45) return false;
        if (reply_[44] == 0) break;
        ++entries;
        if (!stat_each) continue;
        // The name is copied out because the stat exchange below replaces reply_.
        std::string name(reinterpret_cast<const char*>(&reply_[44]));
        args.clear();
        put_path(args, dir + "/" + name);
        if (!exchange(lumo::efs_stat, args)) return false;
    }
    args.clear();
    put32(args, handle);
    return exchange(lumo::efs_closedir, args) && u32(8) == 0;
}

}  // namespace bench
