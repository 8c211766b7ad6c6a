#include "transport/serial_link.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "transport/deadline.h"
#include "transport/network_address.h"
#include "transport/tcp_connection.h"
#include "transport/trace_log.h"

namespace lumo {
namespace {

using std::chrono::milliseconds;

// Time-outs of the link, in milliseconds: the gap allowed between two received
// bytes, the per-byte allowance and the constant of a read, and the same two of a write.
constexpr int read_interval_timeout = 10;
constexpr int read_total_multiplier = 1;
constexpr int read_total_constant = 1;
constexpr int write_total_multiplier = 1;
constexpr int write_total_constant = 10;

constexpr std::uint32_t write_piece_limit = 10240;

// Set once a port's descriptors are closed, for a connect that waits to open the same
// port again.
class close_notice {
public:
    void mark() {
        std::lock_guard<std::mutex> guard(lock_);
        closed_ = true;
        changed_.notify_all();
    }
    bool wait(std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, bound, [this] { return closed_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool closed_ = false;
};

// Marks the notice when its port is destroyed. It is the port's first member, so it
// goes last, after the destructor has closed the descriptors.
struct closed_on_destruction {
    std::shared_ptr<close_notice> notice = std::make_shared<close_notice>();
    ~closed_on_destruction() { notice->mark(); }
};

// An open port. The descriptor stays valid for as long as any call holds a reference,
// so a disconnect from another thread can never make a running read or write use a
// closed (or reused) descriptor. The wake-up descriptor tells such a call to give up.
// Reads wait on an epoll set that holds both, built once per port: on a pty, arming
// two wait queues afresh for every poll() made each exchange measurably slower.
struct open_port {
    closed_on_destruction closed;
    int fd = -1;
    int wake_fd = -1;
    int input_fd = -1;  // the epoll set; -1 when the device cannot be watched that way
    bool network = false;  // a TCP connection rather than a device
    // The device failed a read or write (an error or end of file, not a wake-up): the
    // module has gone. Once set it stays set for this port.
    mutable std::atomic<bool> failed{false};
    ~open_port() {
        // A pty keeps TIOCEXCL after the close while its other side stays open, which
        // would lock out the next (non-root) open of the same port.
        if (fd >= 0 && !network) ::ioctl(fd, TIOCNXCL);
        if (fd >= 0) ::close(fd);
        if (wake_fd >= 0) ::close(wake_fd);
        if (input_fd >= 0) ::close(input_fd);
    }
};

std::mutex port_lock;
std::shared_ptr<open_port> port_handle;  // empty: no port

std::shared_ptr<open_port> current_port() {
    std::lock_guard<std::mutex> guard(port_lock);
    return port_handle;
}

// A poll() time-out for the time left until `end`.
int poll_timeout(const deadline& end) { return static_cast<int>(end.ms_left()); }

enum class wait_result { ready, timed_out, cancelled, failed };

wait_result wait_for(const open_port& port, short events, int timeout_ms) {
    pollfd fds[2] = {{port.fd, events, 0}, {port.wake_fd, POLLIN, 0}};
    for (;;) {
        int n = ::poll(fds, 2, timeout_ms);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return wait_result::failed;
        if (n == 0) return wait_result::timed_out;
        if (fds[1].revents) return wait_result::cancelled;
        return wait_result::ready;  // readable, writable, or hung up: the I/O call tells
    }
}

// Waits until the port has input (or hung up), the time-out passes or a disconnect
// wakes the call.
wait_result wait_readable(const open_port& port, int timeout_ms) {
    if (port.input_fd < 0) return wait_for(port, POLLIN, timeout_ms);
    epoll_event events[2];
    for (;;) {
        int n = ::epoll_wait(port.input_fd, events, 2, timeout_ms);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return wait_result::failed;
        if (n == 0) return wait_result::timed_out;
        for (int i = 0; i < n; ++i)
            if (events[i].data.fd == port.wake_fd) return wait_result::cancelled;
        return wait_result::ready;  // readable or hung up: the read tells
    }
}

// The epoll set of a port: its descriptor and its wake-up descriptor. -1 when the
// device does not support epoll; reads then fall back to poll().
int make_input_set(int fd, int wake_fd) {
    int set = ::epoll_create1(EPOLL_CLOEXEC);
    if (set < 0) return -1;
    epoll_event port_event{};
    port_event.events = EPOLLIN;
    port_event.data.fd = fd;
    epoll_event wake_event{};
    wake_event.events = EPOLLIN;
    wake_event.data.fd = wake_fd;
    if (::epoll_ctl(set, EPOLL_CTL_ADD, fd, &port_event) != 0 ||
        ::epoll_ctl(set, EPOLL_CTL_ADD, wake_fd, &wake_event) != 0) {
        ::close(set);
        return -1;
    }
    return set;
}

// Raw mode: no echo, no line editing, no byte translation. Speed, parity and flow
// control are left as the driver presents them.
bool make_raw(int fd) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) return false;
    speed_t in = ::cfgetispeed(&settings), out = ::cfgetospeed(&settings);
    tcflag_t line_flags = settings.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    ::cfmakeraw(&settings);
    settings.c_cflag = (settings.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS)) |
                       line_flags | CREAD | CLOCAL;
    ::cfsetispeed(&settings, in);
    ::cfsetospeed(&settings, out);
    // With O_NONBLOCK, VMIN 1 makes an empty read say EAGAIN, so 0 means end of file.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &settings) == 0;
}

// Marks the port as gone; -1 for the caller.
long device_failed(const open_port& port) {
    port.failed = true;
    return -1;
}

// Writes one piece within its time budget; returns the bytes taken or -1 on error.
long write_piece(const open_port& port, const std::uint8_t* data, std::uint32_t length) {
    const deadline end =
        deadline::after(milliseconds(std::int64_t(length) * write_total_multiplier + write_total_constant));
    std::uint32_t done = 0;
    while (done < length) {
        // A connection the peer closed must fail the write, not raise SIGPIPE.
        ssize_t n = port.network ? ::send(port.fd, data + done, length - done, MSG_NOSIGNAL)
                                 : ::write(port.fd, data + done, length - done);
        if (n > 0) {
            done += static_cast<std::uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return device_failed(port);
        wait_result w = wait_for(port, POLLOUT, poll_timeout(end));
        if (w == wait_result::timed_out) break;
        if (w == wait_result::failed) return device_failed(port);
        if (w != wait_result::ready) return -1;
    }
    return done;
}

bool is_character_device(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

// How long a connect waits for a call still running on the old port to leave it. A
// woken call leaves at once; the bound only keeps a connect from hanging on one that
// does not.
constexpr auto release_wait = std::chrono::seconds(1);

// Gives up the open port before the next one is opened (often the same device): wakes
// any read or write still running on it and waits for that call to leave, so that the
// descriptor and its locks are closed. Should the call not leave in time, the locks
// are released all the same. Without this, the new open finds the old lock held.
void release_previous_port() {
    std::weak_ptr<open_port> previous;
    std::shared_ptr<close_notice> notice;
    {
        std::lock_guard<std::mutex> guard(port_lock);
        if (!port_handle) return;
        previous = port_handle;
        notice = port_handle->closed.notice;
    }
    port_disconnect();
    if (notice->wait(release_wait)) return;
    if (std::shared_ptr<open_port> stuck = previous.lock()) {
        ::flock(stuck->fd, LOCK_UN);
        ::ioctl(stuck->fd, TIOCNXCL);
    }
}

}  // namespace

std::string port_device_path(const std::string& name) {
    if (is_network_port_name(name)) return name;
    return !name.empty() && name.front() == '/' ? name : "/dev/" + name;
}

std::string port_open_reason(int error_number) {
    if (error_number == not_a_serial_port) return "not a serial port";
    if (error_number == host_unknown) return "unknown host";
    return std::strerror(error_number);
}

namespace {

// Makes `fd` the open port. Records name port_connect, whose work this is.
port_connect_result install_port(int fd, bool network) {
    auto port = std::make_shared<open_port>();
    port->fd = fd;
    port->network = network;
    port->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (port->wake_fd < 0) {
        const int error = errno;
        trace_log(log_error, "port_connect", __LINE__, "Failed to open com port handle");
        return {false, error};  // the port object closes the descriptor
    }
    port->input_fd = make_input_set(fd, port->wake_fd);

    if (!network) {
        // TIOCEXCL keeps other openers out (root excepted); the flock in port_connect
        // covers other instances of this program even when run as root.
        bool settings_applied = ::ioctl(fd, TIOCEXCL) == 0;
        settings_applied = make_raw(fd) && settings_applied;
        if (!settings_applied) trace_log(log_warning, "port_connect", __LINE__, "Error setting com port timeouts");
    }

    std::lock_guard<std::mutex> guard(port_lock);
    port_handle = std::move(port);
    return {true, 0};
}

port_connect_result connect_network(const std::string& name) {
    const std::optional<network_address> address = parse_network_port(name);
    if (!address) {
        trace_log(log_error, "port_connect", __LINE__, "Failed to open com port handle");
        return {false, EINVAL};
    }
    release_previous_port();
    int error = 0;
    const int fd = open_tcp_connection(*address, tcp_connect_timeout, error);
    if (fd < 0) {
        trace_log(log_error, "port_connect", __LINE__, "Failed to open com port handle");
        return {false, error};
    }
    return install_port(fd, true);
}

}  // namespace

port_connect_result port_connect(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        LUMO_LOG(log_error, "NULL port name");
        LUMO_LOG(log_error, "Should be a COM port on windows (\\.\\COMx)\nor a device file on Linux (/dev/ttyUSB0)");
        return {};
    }

    if (is_network_port_name(name)) return connect_network(name);

    const std::string device_path = port_device_path(name);
    if (device_path.size() >= device_path_capacity) {
        LUMO_LOG(log_error, "Port name too long for the device path");
        return {false, ENAMETOOLONG};
    }

    release_previous_port();

    int fd = ::open(device_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // Only a character device can be a serial port (or a pty). The opened descriptor
    // is checked, not the name, so links such as /dev/serial/by-id/... still work,
    // and nothing is ever written into a file or folder given by mistake.
    if (fd < 0 && errno == EISDIR) errno = not_a_serial_port;
    if (fd >= 0 && !is_character_device(fd)) {
        ::close(fd);
        fd = -1;
        errno = not_a_serial_port;
    }
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Another program of ours holds the port: exclusive use, as with any serial port.
        int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        fd = -1;
        errno = error;
    }
    if (fd < 0) {
        const int error = errno;
        LUMO_LOG(log_error, "Failed to open com port handle");
        return {false, error};
    }
    return install_port(fd, false);
}

void port_disconnect() {
    std::lock_guard<std::mutex> guard(port_lock);
    if (!port_handle) return;
    LUMO_LOG(log_info, "Disconnecting from com port");
    std::uint64_t one = 1;
    // Wake any read or write in progress on the worker; it then fails.
    [[maybe_unused]] ssize_t ignored = ::write(port_handle->wake_fd, &one, sizeof one);
    port_handle.reset();
}

bool port_is_open() {
    std::lock_guard<std::mutex> guard(port_lock);
    return port_handle != nullptr;
}

bool port_lost() {
    std::lock_guard<std::mutex> guard(port_lock);
    return port_handle != nullptr && port_handle->failed.load();
}

bool tx_data(const std::uint8_t* data, std::uint32_t length) {
    LUMO_LOG(log_info, "Transmitting %d bytes", static_cast<int>(length));
    print_buffer(data, length);

    std::shared_ptr<open_port> port = length > 0 ? current_port() : nullptr;
    std::uint32_t offset = 0;
    while (offset < length) {
        std::uint32_t piece = std::min(length - offset, write_piece_limit);
        long written = port ? write_piece(*port, data + offset, piece) : -1;
        // A write that takes nothing would loop for ever: count it as a failure.
        if (written <= 0) {
            LUMO_LOG(log_error, "Error occurred while writing to COM port");
            return false;
        }
        offset += static_cast<std::uint32_t>(written);
    }
    return true;
}

namespace {

// Reads until `count` bytes have arrived, the first byte has not come by
// `first_byte`, `total` passed, or (when a gap is given) more than that gap passed
// after a byte. Returns the bytes read, or -1 when the read failed.
long read_timed(const open_port& port, std::uint8_t* buffer, std::uint32_t count, deadline first_byte, deadline total,
                std::optional<milliseconds> gap) {
    std::uint32_t got = 0;
    deadline next = first_byte.sooner(total);
    while (got < count) {
        // Wait before reading: a reply is rarely there the moment its request has
        // gone, and a read that finds nothing costs time on a pty. Input that is
        // already there ends the wait at once, even at a time-out of 0.
        wait_result w = wait_readable(port, poll_timeout(next));
        if (w == wait_result::timed_out) break;
        if (w == wait_result::failed) return device_failed(port);
        if (w != wait_result::ready) return -1;
        ssize_t n = ::read(port.fd, buffer + got, count - got);
        if (n > 0) {
            got += static_cast<std::uint32_t>(n);
            next = gap ? total.sooner(deadline::after(*gap)) : total;
            continue;
        }
        // End of file or a device error: the peer is gone.
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) return device_failed(port);
        if (next.ms_left() == 0) break;  // woken without input and out of time
    }
    return got;
}

// Reception records carry the name of the link's read operation, however the
// bytes were read.
void log_read_failure() {
    trace_log(log_error, "rx_data", __LINE__, "Error occurred while reading from COM port");
}

void log_received_count(std::uint32_t length) {
    trace_log(log_info, "rx_data", __LINE__, "Received %d bytes", static_cast<int>(length));
}

// At most 16 bytes as "%02X " each: two upper-case hex digits and a space. Made by
// hand, since every exchange logs two or four of these and printf per byte made the
// log a noticeable part of a transfer.
struct hex_text {
    char text[16 * 3 + 1];
    hex_text(const std::uint8_t* data, std::uint32_t length) {
        static const char digits[] = "0123456789ABCDEF";
        char* out = text;
        for (std::uint32_t i = 0; i < length && i < 16; ++i) {
            *out++ = digits[data[i] >> 4];
            *out++ = digits[data[i] & 0x0F];
            *out++ = ' ';
        }
        *out = '\0';
    }
};

// The hex dumps of a block: its first `first_length` (at most 16) bytes and, for a
// block longer than 16 bytes, its last 16 (`last`, null otherwise). The records name
// print_buffer, whoever asks for them. Nothing is formatted when nothing would be
// written.
void log_dumps(const std::uint8_t* first, std::uint32_t first_length, const std::uint8_t* last) {
    if (!trace_log_wanted()) return;
    trace_log(log_info, "print_buffer", __LINE__, "First few bytes: %s", hex_text(first, first_length).text);
    if (!last) return;
    trace_log(log_info, "print_buffer", __LINE__, "Last few bytes: %s", hex_text(last, 16).text);
}

long read_now(std::uint8_t* buffer, std::uint32_t count, deadline first_byte, deadline total,
              std::optional<milliseconds> gap) {
    std::shared_ptr<open_port> port = current_port();
    long got = port ? read_timed(*port, buffer, count, first_byte, total, gap) : -1;
    if (got < 0) log_read_failure();
    return got;
}

}  // namespace

bool rx_data(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* received) {
    const deadline end =
        deadline::after(milliseconds(std::int64_t(count) * read_total_multiplier + read_total_constant));
    long got = read_now(buffer, count, end, end, milliseconds(read_interval_timeout));
    if (got < 0) return false;
    if (received) *received = static_cast<std::uint32_t>(got);
    log_reception(buffer, static_cast<std::uint32_t>(got));
    return true;
}

bool rx_exact(std::uint8_t* buffer, std::uint32_t count, std::uint32_t first_byte_timeout_ms,
              std::uint32_t total_timeout_ms, std::uint32_t* received) {
    const auto now = deadline::clock::now();
    long got = read_now(buffer, count, deadline(now + milliseconds(first_byte_timeout_ms)),
                        deadline(now + milliseconds(total_timeout_ms)), milliseconds(read_interval_timeout));
    if (got < 0) return false;
    if (received) *received = static_cast<std::uint32_t>(got);
    return true;
}

bool rx_until(std::uint8_t* buffer, std::uint32_t count, std::uint32_t timeout_ms, std::uint32_t* received) {
    const deadline end = deadline::after_ms(timeout_ms);
    long got = read_now(buffer, count, end, end, std::nullopt);
    if (got < 0) return false;
    if (received) *received = static_cast<std::uint32_t>(got);
    return true;
}

void log_reception(const std::uint8_t* data, std::uint32_t length) {
    log_received_count(length);
    print_buffer(data, length);
}

void reception_record::add(const std::uint8_t* data, std::uint32_t length) {
    if (total_ < dump_bytes) {
        std::uint32_t take = std::min(length, dump_bytes - total_);
        std::memcpy(first_ + total_, data, take);
    }
    if (length >= dump_bytes) {
        std::memcpy(last_, data + length - dump_bytes, dump_bytes);
    } else if (length > 0) {
        std::memmove(last_, last_ + length, dump_bytes - length);
        std::memcpy(last_ + dump_bytes - length, data, length);
    }
    total_ += length;
}

void reception_record::log() const {
    log_received_count(total_);
    log_dumps(first_, std::min(total_, dump_bytes), total_ > dump_bytes ? last_ : nullptr);
}

bool rx_pending() {
    std::shared_ptr<open_port> port = current_port();
    int pending = 0;
    return port && ::ioctl(port->fd, FIONREAD, &pending) == 0 && pending > 0;
}

void rx_discard_pending() {
    std::shared_ptr<open_port> port = current_port();
    if (!port) return;
    // Ask first: on a tty a read that finds nothing waits for the driver to finish
    // delivering input, which right after a long reply costs a thread wake-up.
    int pending = 0;
    if (::ioctl(port->fd, FIONREAD, &pending) == 0 && pending == 0) return;
    // Reading what is there is much cheaper than tcflush() on a pty. Bounded, in
    // case the peer never stops.
    std::uint8_t scratch[4096];
    reception_record dropped;
    for (int round = 0; round < 64; ++round) {
        ssize_t n = ::read(port->fd, scratch, sizeof scratch);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        dropped.add(scratch, static_cast<std::uint32_t>(n));
    }
    if (dropped.size() > 0) dropped.log();
}

void print_buffer(const std::uint8_t* data, std::uint32_t length) {
    log_dumps(data, std::min<std::uint32_t>(length, 16), length > 16 ? data + length - 16 : nullptr);
}

}  // namespace lumo
