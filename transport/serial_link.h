// The one serial link to the phone's DM port.
//
// The link moves bytes; it knows nothing of frames. The port is a serial device (a
// tty, a pty) or, for a name "tcp:HOST:PORT", a TCP connection to a network serial
// server; both are used alike. Reads and writes run under fixed
// time-outs: a read of n bytes returns as soon as n bytes have arrived, when more than
// 10 ms pass between two received bytes, or when n + 1 ms have passed in all; a write
// of n bytes may take at most n + 10 ms. Every transmission, reception and failure is
// written to the trace log.
//
// port_connect/port_disconnect run on the interface thread, tx_data/rx_data on the
// worker. A disconnect during a read or write is safe: the running call fails, and the
// descriptor is only closed once no call uses it any more.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace lumo {

// A path that opened as something other than a character device (a file, a folder)
// is refused with this reason before any byte is written to it.
constexpr int not_a_serial_port = ENOTTY;

// A network port whose host name does not resolve is refused with this reason (a
// value a TCP connect never gives itself).
constexpr int host_unknown = EDESTADDRREQ;

// How a port_connect went: true when the port is open. Otherwise `error` says why
// (the errno of the failing call, not_a_serial_port, host_unknown, ENAMETOOLONG for a
// name too long for a device path, EINVAL for a network name that is not
// "tcp:HOST:PORT"); it is 0 for an empty name.
struct port_connect_result {
    bool opened = false;
    int error = 0;
    explicit operator bool() const { return opened; }
};

// The device path a port name stands for: a bare name ("ttyUSB2") lies under /dev/
// ("/dev/ttyUSB2"), an absolute path ("/dev/pts/7") is taken as given. A network name
// stands for no device and is given back as it is.
std::string port_device_path(const std::string& name);

// Opens the port at port_device_path(name), or connects to the network port a
// "tcp:HOST:PORT" name gives (within tcp_connect_timeout). Any port already open is
// closed first: a read or write still running on it is woken, and the old
// descriptor's exclusive lock is gone before the new open, so that reconnecting to the
// same port works. A device is taken exclusively and put into raw mode; line settings
// are left as the driver has them. A peer that closes the connection is a lost port,
// as an unplugged module is.
port_connect_result port_connect(const char* name);

// Closes the open port, if any.
void port_disconnect();

// True while a port is open.
bool port_is_open();

// True when the open port has failed a read or write with an error or end of file,
// as when the module is unplugged or the far end of a pty closes: the link is gone
// and stays gone until the port is closed. A disconnect that wakes a running call is
// no such failure. False when no port is open.
bool port_lost();

// The reason for messages: "not a serial port" for not_a_serial_port, "unknown host"
// for host_unknown, otherwise the system's text for the errno.
std::string port_open_reason(int error_number);

// Sends `length` bytes in pieces of at most 10240 bytes.
bool tx_data(const std::uint8_t* data, std::uint32_t length);

// One read of up to `count` bytes under the time-outs above. Fewer bytes, even none,
// is success; `received` (when given) gets the number read.
bool rx_data(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* received = nullptr);

// Reads exactly `count` bytes unless the peer stays quiet: waits up to
// `first_byte_timeout_ms` for the first byte, then no more than 10 ms between bytes,
// and never longer than `total_timeout_ms` in all. Fewer bytes is success, as with
// rx_data; unlike rx_data it writes no reception record, so that a reply read in
// several steps is logged once, whole, with log_reception.
bool rx_exact(std::uint8_t* buffer, std::uint32_t count, std::uint32_t first_byte_timeout_ms,
              std::uint32_t total_timeout_ms, std::uint32_t* received);

// Reads until `count` bytes have arrived or `timeout_ms` has passed, however long the
// peer pauses between bytes: for the rest of a frame whose length is known. Fewer
// bytes is success, as with rx_data; no reception record, as with rx_exact.
bool rx_until(std::uint8_t* buffer, std::uint32_t count, std::uint32_t timeout_ms, std::uint32_t* received);

// The reception record of a reply: "Received %d bytes" and its dumps.
void log_reception(const std::uint8_t* data, std::uint32_t length);

// One reception gathered from pieces that are not kept side by side (a reply too long
// to keep, input dropped unread): counts every byte and keeps the first and last 16,
// so that log() writes the record log_reception would write for the whole block.
class reception_record {
public:
    void add(const std::uint8_t* data, std::uint32_t length);
    std::uint32_t size() const { return total_; }
    void log() const;

private:
    static constexpr std::uint32_t dump_bytes = 16;
    std::uint32_t total_ = 0;
    std::uint8_t first_[dump_bytes] = {};
    std::uint8_t last_[dump_bytes] = {};  // the last min(total_, 16) bytes, oldest first
};

// True when input waits on the open port to be read. Nothing is read or logged.
bool rx_pending();

// Drops whatever input is waiting on the port (a reply that came too late for an
// earlier request), so that it is not taken for the next reply. What is dropped is
// logged as a reception like any other.
void rx_discard_pending();

// Logs the first (and, above 16 bytes, the last) 16 bytes of a block in hex.
void print_buffer(const std::uint8_t* data, std::uint32_t length);

// Largest device path the link accepts, terminator included.
constexpr std::size_t device_path_capacity = 128;

}  // namespace lumo
