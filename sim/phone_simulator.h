// A simulated phone behind a pseudo-terminal.
//
// The simulator owns the master side of a pty and serves the DM-port protocol on its
// own thread: the HDLC start-up handshake and the EFS2 requests in non-HDLC framing
// (see efs_service.h for the replies), on a host folder that is the phone's "/". A
// client opens slave_path() like a serial port; it may close and reopen it any number
// of times. Replies use the framing of the request they answer.
//
// Every knob is thread-safe and takes effect from the next request on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/efs_service.h"
#include "sim/frame_parser.h"

namespace lumo::sim {

// How the simulator runs; its file system is sized as in fs_options.
struct sim_options : fs_options {
    std::string root;                   // host folder for "/"; empty: a fresh sample tree
    std::string sample_parent;          // where that sample tree is made; empty: $TMPDIR or /tmp
    bool record_requests = true;        // keep the request record
    std::size_t max_recorded = 100000;  // oldest frames are dropped beyond this
};

// What a reply hook sees of one request.
struct request_info {
    bool hdlc;                // HDLC-framed (start-up) request
    int sub_command;          // EFS sub-command (4B 3E SUB16 ...), -1 for any other request
    const bytes& frame;       // the whole frame as on the wire
    const bytes& payload;     // the decoded payload (HDLC: unescaped, without FCS)
};

// Returns bytes to write instead of the normal reply (as they are, no framing added),
// or nothing for normal handling. Runs on the server thread.
using reply_hook = std::function<std::optional<bytes>(const request_info&)>;

class phone_simulator {
public:
    explicit phone_simulator(sim_options options = {});
    ~phone_simulator();  // stops, joins, removes the sample tree it made
    phone_simulator(const phone_simulator&) = delete;
    phone_simulator& operator=(const phone_simulator&) = delete;

    // Opens the pty (raw mode on both sides) and starts the server thread.
    bool start();
    // Stops the thread promptly and closes the pty. start() may be called again (new pty).
    void stop();
    bool running() const { return running_.load(); }

    const std::string& slave_path() const { return slave_path_; }
    const std::string& root() const { return root_; }  // host folder that is the phone's "/"
    const std::string& error() const { return error_; }  // why start() failed

    // --- faults ---
    void set_silent(bool on);  // receive and record, answer nothing
    // Answer `count` more requests, then fall silent; nothing: no limit.
    void set_silent_after(std::optional<std::uint64_t> count);
    // Latency model: a delay before each reply and a byte rate (0 = unlimited), e.g.
    // 2 ms and 1'000'000 B/s for a full-speed module.
    void set_reply_delay(std::chrono::milliseconds delay);
    void set_byte_rate(std::uint64_t bytes_per_second);
    void set_latency(std::chrono::milliseconds delay, std::uint64_t bytes_per_second) {
        set_reply_delay(delay);
        set_byte_rate(bytes_per_second);
    }
    // Requests of this sub-command are not carried out and get this error value;
    // nothing: normal handling again.
    void set_error(std::uint16_t sub_command, std::optional<std::int32_t> error);
    // Replies to this sub-command are garbled (each byte XOR 0x5A, so they never start
    // 7E 01). The request is carried out.
    void set_garbage(std::uint16_t sub_command, bool on);
    // Each reply is written in two halves with `gap` between them.
    void set_split_replies(bool on, std::chrono::milliseconds gap = std::chrono::milliseconds(5));
    void set_ignore_handshake(bool on);  // no reply to any HDLC frame
    // Answer `count` more requests, then (100 ms after the last reply) close the master
    // side; nothing: never.
    void set_disconnect_after(std::optional<std::uint64_t> count);
    // Closes the master side now: the phone disappears (the client's I/O fails). The
    // server thread ends; start() makes a new pty. Called from a reply hook, the pty
    // closes once the hook returns and its reply is not sent.
    void disconnect();
    void set_reply_hook(reply_hook hook);  // empty function: none
    // Before each non-HDLC reply, a stray frame that is not the reply to the request:
    // for a read, write or directory read its own kind of reply for another offset or
    // sequence number, for any other request the reply of another sub-command. All
    // fields zero: taken for the reply, it would pass.
    void set_stray_frames(bool on);
    // Each non-HDLC reply is sent again just before the next one, so that it arrives
    // after the next request has gone out: a late repeat of an earlier reply.
    void set_repeated_replies(bool on);
    // Misbehaving file service: short or endless reads, short writes, endless
    // directories, syncs that stay "not done" (see service_quirks).
    void set_read_limit(std::optional<std::uint32_t> bytes);
    void set_endless_reads(bool on);
    void set_write_limit(std::optional<std::uint32_t> bytes);
    // Reads asking for more than `bytes`, and writes carrying more, are refused (EINVAL).
    void set_refuse_large(std::optional<std::uint32_t> bytes);
    void set_endless_directories(bool on);
    void set_sync_polls_pending(std::uint32_t polls);
    // A rename onto an existing entry is refused with EEXIST (as some phones do)
    // instead of replacing it.
    void set_rename_keeps_existing(bool on);
    // Read replies that carry the byte at `file_offset` of the file read have that
    // byte flipped (XOR 0xFF), the next `times` times (nothing: every time); the file
    // itself stays as it is. Nothing: no corruption.
    void set_corrupt_read(std::optional<std::uint32_t> file_offset, std::optional<std::uint64_t> times = std::nullopt);
    // What directory reads tell of their entries besides name and type (see
    // readdir_details); filled by default.
    void set_readdir_details(readdir_details details);
    // How the requests of links and modes (lstat, readlink, symlink, chmod) are met
    // (see link_request_support); served by default.
    void set_link_requests(link_request_support support);
    void reset_faults();                   // all of the above back to normal

    // --- request record: whole frames as received, oldest first ---
    std::vector<bytes> requests() const;
    void clear_requests();
    std::uint64_t request_count() const;  // frames received since start (not cleared)
    // Waits until request_count() reaches `count`.
    bool wait_for_requests(std::uint64_t count, std::chrono::milliseconds timeout) const;
    bool handshake_seen() const { return handshake_seen_.load(); }  // the step-4 switch arrived

private:
    struct faults {
        bool silent = false;
        std::optional<std::uint64_t> answer_budget;
        std::chrono::milliseconds delay{0};
        std::uint64_t rate = 0;
        std::map<std::uint16_t, std::int32_t> errors;
        std::set<std::uint16_t> garbage;
        bool split = false;
        std::chrono::milliseconds split_gap{5};
        bool ignore_handshake = false;
        std::optional<std::uint64_t> vanish_budget;
        reply_hook hook;
        bool stray_frames = false;
        bool repeated_replies = false;
        service_quirks quirks;
        std::optional<std::uint32_t> corrupt_offset;
        std::optional<std::uint64_t> corrupt_times;  // nothing: every time
    };

    // One request as the knobs have it, taken together under the lock when it arrives.
    struct request_plan {
        bool answer = true;
        bool last_reply = false;  // close the line once this reply is out
        std::optional<std::int32_t> forced_error;
        bool garble = false;
        faults knobs;
    };

    template <class Change>
    void change_faults(Change change);

    void run();
    void handle_frame(const frame& f, efs_service& service);
    // Counts and records the request and spends the answer budgets.
    request_plan admit(const frame& f, std::optional<std::uint16_t> sub);
    // The bytes to write for the request; nothing: no answer.
    std::optional<bytes> reply_to(const frame& f, std::optional<std::uint16_t> sub, const request_plan& plan,
                                  efs_service& service);
    // Flips the corrupted byte in a read reply's payload when it carries it, and counts
    // the corruption.
    void corrupt_read_reply(bytes& payload, const faults& knobs);
    bool send(const bytes& reply, const faults& f);
    bool write_paced(const std::uint8_t* data, std::size_t size, std::uint64_t rate);
    bool write_all(const std::uint8_t* data, std::size_t size);
    bool nap(std::chrono::steady_clock::duration d);  // false when stopping
    bool nap_until(std::chrono::steady_clock::time_point t);
    void close_master();
    // Sets stopping_ or vanish_, which end the server thread's naps and loop, and wakes it.
    void signal_server(std::atomic<bool>& flag);
    void wake();

    sim_options options_;
    std::string root_;
    bool owns_root_ = false;
    std::string slave_path_;
    std::string error_;

    int master_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> vanish_{false};
    std::atomic<bool> handshake_seen_{false};

    mutable std::mutex mutex_;  // faults_, record_, count_, and the sleeps
    mutable std::condition_variable cv_;
    faults faults_;
    std::deque<bytes> record_;
    std::uint64_t count_ = 0;
    bytes previous_reply_;  // server thread only: the last non-HDLC reply sent
};

// Makes a fresh folder (under `parent_dir`, or $TMPDIR or /tmp) holding a realistic
// sample phone tree and returns its path ("" on failure). The caller removes it
// (std::filesystem::remove_all). Contents are deterministic: an /efs tree several
// levels deep (files of 0 bytes to 300 KiB, an empty folder, a symlink, folders named
// "private_keys" and "safe_mode"), /nv/item_files/... with small binary items and
// /efs_public/fs_scrub/1/ with a few files.
std::string make_sample_tree(const std::string& parent_dir = "");

}  // namespace lumo::sim
