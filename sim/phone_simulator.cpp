/*
 * Plays the phone on the master side of a pseudo-terminal. One server thread reads bytes, cuts
 * them into frames and passes each on: admit() counts it and copies the fault settings, reply_to()
 * builds the reply, send() writes it at the set pace. Other threads change settings under mutex_,
 * and the next admitted frame picks them up. stop() and disconnect() set a flag, then wake both
 * the sleeps on the condition variable and, through a pipe, poll(). start() makes the pty and the
 * thread and may be called again after either.
 */
#include "sim/phone_simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "sim/payload_fields.h"

namespace lumo::sim {

namespace {

using clock = std::chrono::steady_clock;

constexpr std::size_t stray_payload_size = 4 + 36;  // header and nine zero words

// A frame that is not the reply to the request `sub`/`payload`: the reply of a read,
// write or directory read for the next offset or sequence number, or for any other
// request the reply of another sub-command (stat, or fstat to a stat). Every field is
// zero: an empty chunk, nothing written, the end of the directory, no error.
bytes stray_frame(std::uint16_t sub, const bytes& payload) {
    const field_reader request(payload);
    // read: fd, count, offset; write and readdir: fd or handle, then offset or sequence
    const std::size_t position_at = sub == efs_cmd::read ? 12 : 8;
    std::uint32_t id = 0, position = 0;
    // A request too short to hold both fields is treated like the other kinds and gets a reply of
    // another sub-command. For a read at offset 0 the stray reply is for offset 1024; for
    // directory sequence number 3 it is for 4.
    const bool same_kind = (sub == efs_cmd::read || sub == efs_cmd::write || sub == efs_cmd::readdir) &&
                           request.u32(4, id) && request.u32(position_at, position);
    reply_writer out(same_kind ? sub : sub == efs_cmd::stat ? efs_cmd::fstat : efs_cmd::stat);
    if (same_kind) {
        out.u32(id);                                               // the same fd or handle
        out.u32(position + (sub == efs_cmd::readdir ? 1 : 1024));  // another sequence or offset
    }
    out.zeros(stray_payload_size - out.out.size());
    return nonhdlc_frame(out.out);
}

// Takes one request from a count still to answer; false once none is left.
bool take_one(std::optional<std::uint64_t>& budget) {
    if (!budget) return true;
    if (*budget == 0) return false;
    --*budget;
    return true;
}

constexpr auto stale_after = std::chrono::milliseconds(200);  // partial frame dropped after this idle time
// No client on the slave: the master cannot wait for the next open, so look again
// after a nap. Short naps for a while after a client leaves, because a program that
// reconnects at once (a script running one command after another) should not wait
// for its first reply; longer naps once the line has stayed idle.
constexpr auto hangup_retry_soon = std::chrono::milliseconds(1);
constexpr auto hangup_retry_idle = std::chrono::milliseconds(10);
constexpr auto hangup_soon_period = std::chrono::milliseconds(500);

// Raw mode stops the terminal layer from echoing input, translating line ends or acting on control
// characters, any of which would damage binary frames. A descriptor whose attributes cannot be
// read is left as it is.
void make_raw(int fd) {
    termios t;
    if (::tcgetattr(fd, &t) != 0) return;
    ::cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

// A sample tree that cannot be made is kept as error_ for start() to report. owns_root_ is set
// only for a tree made here, so the destructor leaves a caller's folder in place.
phone_simulator::phone_simulator(sim_options options) : options_(std::move(options)) {
    if (options_.root.empty()) {
        root_ = make_sample_tree(options_.sample_parent);
        owns_root_ = !root_.empty();
        if (root_.empty()) error_ = "cannot create the sample tree";
    } else {
        root_ = options_.root;
        while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
    }
}

phone_simulator::~phone_simulator() {
    stop();
    if (owns_root_) {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
}

bool phone_simulator::start() {
    if (running_) return true;
    // A server that ended by itself, after a disconnect for example, leaves a finished thread that
    // is still joinable; assigning a new one over it would terminate the program.
    if (thread_.joinable()) thread_.join();
    close_master();
    if (root_.empty()) {
        if (error_.empty()) error_ = "no root folder";
        return false;
    }
    struct stat st;
    if (::stat(root_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error_ = "not a folder: " + root_;
        return false;
    }

    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        error_ = std::string("openpty: ") + std::strerror(errno);
        return false;
    }
    make_raw(slave);
    make_raw(master);
    // The slave is not kept open: a client's close then fully releases it (an exclusive
    // flag it set does not linger), and the master reports the hang-up until the next open.
    ::close(slave);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // The pipe outlives a disconnect, so a restart without stop() reuses it. Both ends are
    // non-blocking: the drain loop in run() must end on an empty pipe, and wake() must not hang on
    // a full one.
    if (wake_[0] < 0 && ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(master);
        error_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    master_ = master;
    slave_path_ = name;
    error_.clear();
    // The flags are settled before the thread exists. A stale stop flag would end the new loop at
    // once, and running_ set afterwards could overwrite the false of a thread that had already
    // ended.
    stopping_ = false;
    vanish_ = false;
    handshake_seen_ = false;
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

// The thread uses master_ and the pipe until it is joined, so they close afterwards. Because of
// the join, call it from another thread than the server's, so not from a reply hook. Calling it
// twice is harmless, since closed descriptors are marked -1.
void phone_simulator::stop() {
    signal_server(stopping_);
    if (thread_.joinable()) thread_.join();
    running_ = false;
    close_master();
    for (int& fd : wake_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void phone_simulator::close_master() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

// The flag changes under the mutex so that a thread about to sleep on cv_ cannot test it, miss the
// notification and sleep on. The pipe byte is for poll(), which the condition variable cannot
// reach.
void phone_simulator::signal_server(std::atomic<bool>& flag) {
    {
        std::lock_guard lock(mutex_);
        flag = true;
    }
    cv_.notify_all();
    wake();
}

void phone_simulator::wake() {
    if (wake_[1] >= 0) {
        const std::uint8_t b = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_[1], &b, 1);
    }
}

// True when the time was reached undisturbed, false when a stop or disconnect cut the wait short,
// which send() and write_paced() take as the order to give up.
bool phone_simulator::nap_until(clock::time_point t) {
    std::unique_lock lock(mutex_);
    return !cv_.wait_until(lock, t, [this] { return stopping_.load() || vanish_.load(); });
}

bool phone_simulator::nap(clock::duration d) { return nap_until(clock::now() + d); }

// --- knobs ---

template <class Change>
void phone_simulator::change_faults(Change change) {
    std::lock_guard lock(mutex_);
    change(faults_);
}

void phone_simulator::set_silent(bool on) {
    change_faults([&](faults& f) { f.silent = on; });
}
void phone_simulator::set_silent_after(std::optional<std::uint64_t> count) {
    change_faults([&](faults& f) { f.answer_budget = count; });
}
void phone_simulator::set_reply_delay(std::chrono::milliseconds delay) {
    change_faults([&](faults& f) { f.delay = delay; });
}
void phone_simulator::set_byte_rate(std::uint64_t bytes_per_second) {
    change_faults([&](faults& f) { f.rate = bytes_per_second; });
}
void phone_simulator::set_error(std::uint16_t sub_command, std::optional<std::int32_t> error) {
    change_faults([&](faults& f) {
        if (error) {
            f.errors[sub_command] = *error;
        } else {
            f.errors.erase(sub_command);
        }
    });
}
void phone_simulator::set_garbage(std::uint16_t sub_command, bool on) {
    change_faults([&](faults& f) {
        if (on) {
            f.garbage.insert(sub_command);
        } else {
            f.garbage.erase(sub_command);
        }
    });
}
void phone_simulator::set_split_replies(bool on, std::chrono::milliseconds gap) {
    change_faults([&](faults& f) {
        f.split = on;
        f.split_gap = gap;
    });
}
void phone_simulator::set_ignore_handshake(bool on) {
    change_faults([&](faults& f) { f.ignore_handshake = on; });
}
void phone_simulator::set_disconnect_after(std::optional<std::uint64_t> count) {
    change_faults([&](faults& f) { f.vanish_budget = count; });
}
void phone_simulator::set_reply_hook(reply_hook hook) {
    // The hook runs on the server thread without the mutex held, so it may itself call these
    // setters; they act from the next frame on.
    change_faults([&](faults& f) { f.hook = std::move(hook); });
}
void phone_simulator::set_stray_frames(bool on) {
    change_faults([&](faults& f) { f.stray_frames = on; });
}
void phone_simulator::set_repeated_replies(bool on) {
    change_faults([&](faults& f) { f.repeated_replies = on; });
}
void phone_simulator::set_read_limit(std::optional<std::uint32_t> bytes) {
    change_faults([&](faults& f) { f.quirks.read_limit = bytes; });
}
void phone_simulator::set_endless_reads(bool on) {
    change_faults([&](faults& f) { f.quirks.endless_reads = on; });
}
void phone_simulator::set_write_limit(std::optional<std::uint32_t> bytes) {
    change_faults([&](faults& f) { f.quirks.write_limit = bytes; });
}
void phone_simulator::set_refuse_large(std::optional<std::uint32_t> bytes) {
    change_faults([&](faults& f) { f.quirks.refuse_above = bytes; });
}
void phone_simulator::set_endless_directories(bool on) {
    change_faults([&](faults& f) { f.quirks.endless_directories = on; });
}
void phone_simulator::set_sync_polls_pending(std::uint32_t polls) {
    change_faults([&](faults& f) { f.quirks.sync_polls_pending = polls; });
}
void phone_simulator::set_rename_keeps_existing(bool on) {
    change_faults([&](faults& f) { f.quirks.rename_keeps_existing = on; });
}
void phone_simulator::set_corrupt_read(std::optional<std::uint32_t> file_offset, std::optional<std::uint64_t> times) {
    change_faults([&](faults& f) {
        f.corrupt_offset = file_offset;
        f.corrupt_times = times;
    });
}
void phone_simulator::set_readdir_details(readdir_details details) {
    change_faults([&](faults& f) { f.quirks.directory_details = details; });
}
void phone_simulator::set_link_requests(link_request_support support) {
    change_faults([&](faults& f) { f.quirks.link_requests = support; });
}
void phone_simulator::reset_faults() {
    change_faults([](faults& f) { f = faults{}; });
}

void phone_simulator::disconnect() {
    if (!thread_.joinable() || !running_) {
        close_master();
        return;
    }
    signal_server(vanish_);
    if (std::this_thread::get_id() == thread_.get_id()) return;  // from a hook: closes after it
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return !running_.load(); });
}

// --- request record ---

std::vector<bytes> phone_simulator::requests() const {
    std::lock_guard lock(mutex_);
    return {record_.begin(), record_.end()};
}
void phone_simulator::clear_requests() {
    std::lock_guard lock(mutex_);
    record_.clear();
}
std::uint64_t phone_simulator::request_count() const {
    std::lock_guard lock(mutex_);
    return count_;
}
bool phone_simulator::wait_for_requests(std::uint64_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // `count` is a total, not a number of further frames: to wait for two more, pass
    // request_count() + 2. It is reached when a frame is admitted, which is before its reply is
    // sent.
    return cv_.wait_for(lock, timeout, [&] { return count_ >= count; });
}

// --- server thread ---

void phone_simulator::run() {
    previous_reply_.clear();
    efs_service service(root_, options_);
    frame_parser parser;
    auto last_rx = clock::now();
    auto attached_until = clock::now();  // when the last client was last seen
    bool was_hung_up = true;
    std::vector<std::uint8_t> buffer(65536);

    while (!stopping_ && !vanish_) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // A pending half frame needs the shorter timeout, or its 200 ms of silence would be
        // noticed late. With nothing pending a longer sleep costs no delay, as new bytes and the
        // pipe both end it.
        const int rc = ::poll(fds, 2, parser.pending() ? 50 : 250);
        if (rc < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
            std::uint8_t drain[64];
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
            continue;
        }
        bool hangup = false;
        // Input is tested before the hang-up, because a client that wrote and closed can leave
        // both set and its last bytes must still be read.
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(master_, buffer.data(), buffer.size());
            if (n > 0) {
                parser.feed(buffer.data(), static_cast<std::size_t>(n));
                last_rx = clock::now();
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                hangup = true;  // EIO: no client has the slave open
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            hangup = true;
        } else if (fds[0].revents & POLLNVAL) {
            break;
        }
        if (!hangup && parser.pending() && clock::now() - last_rx >= stale_after) parser.discard_stale();

        while (!stopping_ && !vanish_) {
            auto f = parser.next();
            if (!f) break;
            handle_frame(*f, service);
        }
        if (hangup) {
            parser.reset();  // a half frame of the last client is not the next one's
            // Moves the mark only on the turn that finds the client gone, so the nap length
            // follows the time since it left: 1 ms naps up to 500 ms, then 10 ms. Without a nap
            // poll() would report the hang-up at once each time and the loop would spin.
            if (!was_hung_up) attached_until = clock::now();
            nap(clock::now() - attached_until < hangup_soon_period ? hangup_retry_soon : hangup_retry_idle);
        }
        was_hung_up = hangup;
    }

    if (vanish_) close_master();
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    cv_.notify_all();
}

// Does the counting, recording and copying in one locked step, so the rest works on the copy and a
// slow reply does not hold up the setters. Unanswered frames are counted and recorded too.
phone_simulator::request_plan phone_simulator::admit(const frame& f, std::optional<std::uint16_t> sub) {
    request_plan plan;
    {
        std::lock_guard lock(mutex_);
        ++count_;
        if (options_.record_requests) {
            record_.push_back(f.raw);
            while (record_.size() > options_.max_recorded) record_.pop_front();
        }
        plan.answer = !faults_.silent && take_one(faults_.answer_budget);
        if (plan.answer && faults_.vanish_budget) {
            take_one(faults_.vanish_budget);
            // With 2 left, the first frame leaves 1 and the second 0, which marks its reply as the
            // last. If that frame gets no reply, the count stays 0 and the next reply closes the
            // line instead.
            plan.last_reply = *faults_.vanish_budget == 0;
        }
        plan.knobs = faults_;
    }
    cv_.notify_all();
    if (sub) {
        if (auto it = plan.knobs.errors.find(*sub); it != plan.knobs.errors.end()) plan.forced_error = it->second;
        plan.garble = plan.knobs.garbage.count(*sub) > 0;
    }
    return plan;
}

std::optional<bytes> phone_simulator::reply_to(const frame& f, std::optional<std::uint16_t> sub,
                                               const request_plan& plan, efs_service& service) {
    const faults& knobs = plan.knobs;
    std::optional<bytes> reply;
    // The hook has the first say, even over an ignored handshake. Its bytes go out as they are,
    // neither framed nor garbled here.
    if (knobs.hook) reply = knobs.hook(request_info{f.hdlc, sub ? static_cast<int>(*sub) : -1, f.raw, f.payload});
    if (!reply) {
        if (f.hdlc && knobs.ignore_handshake) return std::nullopt;
        service.set_quirks(knobs.quirks);
        bytes payload = service.handle_payload(f.payload, plan.forced_error);
        if (!f.hdlc && sub == efs_cmd::read) corrupt_read_reply(payload, knobs);
        reply = f.hdlc ? hdlc_encode(payload) : nonhdlc_frame(payload);
        if (plan.garble) {
            // Done after framing, so delimiters and length are spoilt too: 0x7E becomes 0x24.
            for (auto& b : *reply) b ^= 0x5A;
        }
    }
    if (!f.hdlc) {
        // What a misbehaving phone sends ahead of the reply.
        bytes ahead;
        if (knobs.repeated_replies) ahead = previous_reply_;
        if (knobs.stray_frames && sub) {
            const bytes stray = stray_frame(*sub, f.payload);
            ahead.insert(ahead.end(), stray.begin(), stray.end());
        }
        // Saved before anything is put in front, or each repeat would carry all the earlier ones.
        // On the wire come the previous reply, the stray frame, then the real one.
        previous_reply_ = *reply;
        reply->insert(reply->begin(), ahead.begin(), ahead.end());
    }
    return reply;
}

void phone_simulator::corrupt_read_reply(bytes& payload, const faults& knobs) {
    if (!knobs.corrupt_offset) return;
    // Read reply payload: header, fd, offset, count, error, then the data.
    constexpr std::size_t data_at = 20;
    const field_reader fields(payload);
    std::uint32_t offset = 0, count = 0;
    if (!fields.u32(8, offset) || !fields.u32(12, count) || payload.size() < data_at) return;
    count = static_cast<std::uint32_t>(std::min<std::size_t>(count, payload.size() - data_at));
    // The first test also guards the unsigned subtraction. With data from offset 512, count 1024
    // and target 1000, the distance is 488 and payload byte 508 is flipped.
    if (*knobs.corrupt_offset < offset || *knobs.corrupt_offset - offset >= count) return;
    {
        std::lock_guard lock(mutex_);
        // Only a reply that carries the byte uses up one of the times. After the last one the
        // offset is removed; an unlimited count has no value, so it does not equal 0.
        if (!take_one(faults_.corrupt_times)) return;
        if (faults_.corrupt_times == std::uint64_t{0}) faults_.corrupt_offset.reset();
    }
    payload[data_at + (*knobs.corrupt_offset - offset)] ^= 0xFF;
}

void phone_simulator::handle_frame(const frame& f, efs_service& service) {
    const auto sub = efs_sub_command(f.payload);
    const request_plan plan = admit(f, sub);
    if (!plan.answer) return;
    if (f.hdlc && f.payload.size() >= 5 && f.payload[0] == 0x4B && f.payload[1] == 0x12 &&
        f.payload[2] == 0x18 && f.payload[3] == 0x02) {
        handshake_seen_ = true;
    }

    const std::optional<bytes> reply = reply_to(f, sub, plan, service);
    if (!reply) return;
    send(*reply, plan.knobs);

    if (plan.last_reply) {
        // Closing the master discards what the client has not read yet: let the last
        // reply reach it first.
        nap(std::chrono::milliseconds(100));
        std::lock_guard lock(mutex_);
        vanish_ = true;
    }
}

// False means that a stop, a disconnect or a failed write cut the reply short. With splitting on,
// 9 bytes go out as 4 and 5, counting any frames put ahead of the reply; a single byte goes out
// whole.
bool phone_simulator::send(const bytes& reply, const faults& f) {
    if (f.delay.count() > 0 && !nap(f.delay)) return false;
    if (!f.split || reply.size() < 2) return write_paced(reply.data(), reply.size(), f.rate);
    const std::size_t half = reply.size() / 2;
    if (!write_paced(reply.data(), half, f.rate)) return false;
    if (!nap(f.split_gap)) return false;
    return write_paced(reply.data() + half, reply.size() - half, f.rate);
}

bool phone_simulator::write_paced(const std::uint8_t* data, std::size_t size, std::uint64_t rate) {
    if (rate == 0) return write_all(data, size);
    // One piece per millisecond (or one byte per 1/rate s below 1000 B/s), on a fixed
    // schedule so that the average rate holds.
    const std::size_t piece = static_cast<std::size_t>(std::max<std::uint64_t>(1, rate / 1000));
    const auto start = clock::now();
    std::size_t sent = 0;
    while (sent < size) {
        const std::size_t n = std::min(piece, size - sent);
        if (!write_all(data + sent, n)) return false;
        sent += n;
        // Reckoned from the start and the total sent, not from the last piece, so a nap that
        // overslept is made up by shorter ones.
        const auto due = start + std::chrono::duration_cast<clock::duration>(
                                     std::chrono::duration<double>(static_cast<double>(sent) / static_cast<double>(rate)));
        if (!nap_until(due)) return false;
    }
    return true;
}

// The master is non-blocking, so a write may take part of the data or, when there is no room,
// none. The loop goes on from `done` and waits in poll() for room, at most 100 ms before it tests
// the flags again.
bool phone_simulator::write_all(const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        if (stopping_ || vanish_) return false;
        const ssize_t n = ::write(master_, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;  // EIO: the client went away
        pollfd fds[2] = {{master_, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, 100) < 0 && errno != EINTR) return false;
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return false;
        // The wake pipe is drained by the main loop; stopping_/vanish_ are checked above.
        if (fds[1].revents & POLLIN) nap(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace lumo::sim
