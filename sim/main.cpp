// lumo-phone-sim: a simulated phone on a pseudo-terminal.
//
// Prints the pty's slave path on the first line of standard output (and optionally
// links it to a fixed name), then serves until SIGINT, SIGTERM or SIGHUP.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sim/phone_simulator.h"

namespace {

// Goes to standard output for --help and to standard error after an unknown option. It repeats
// values fixed in main(), such as the 5 ms of --split and the 2 ms and 1000000 B/s of
// --full-speed, so a change there needs the same change here.
const char* const usage_text =
    "usage: lumo-phone-sim [--root DIR] [--link PATH] [options]\n"
    "\n"
    "Serves the EFS2 DIAG protocol of a Qualcomm module on a pseudo-terminal whose path\n"
    "is printed on the first line of standard output. Stop it with Ctrl-C.\n"
    "\n"
    "  --root DIR            host folder that is the phone's \"/\" (default: a fresh\n"
    "                        sample tree in a temporary folder, removed at exit)\n"
    "  --link PATH           also make PATH a symlink to the pty (removed at exit)\n"
    "  --block-size N        statfs block size (default 512)\n"
    "  --total-blocks N      statfs total blocks (default 65536)\n"
    "  --avail-blocks N      statfs available blocks (default: total minus used)\n"
    "  --capacity BYTES      writes beyond this use fail with ENOSPC\n"
    "                        (default: block size * total blocks)\n"
    "  --delay MS            delay before each reply\n"
    "  --rate BYTES_PER_S    reply byte rate (0 = unlimited; 1000000 ~ full speed)\n"
    "  --full-speed          same as --delay 2 --rate 1000000\n"
    "  --silent              answer nothing\n"
    "  --silent-after N      answer N requests, then nothing\n"
    "  --error SUB=ERR       answer sub-command SUB with error value ERR (repeatable)\n"
    "  --garbage SUB         garble the replies to sub-command SUB (repeatable)\n"
    "  --split[=MS]          write each reply in two halves MS apart (default 5)\n"
    "  --ignore-handshake    do not answer the HDLC start-up frames\n"
    "  --disconnect-after N  answer N requests, then close the pty (phone disappears)\n"
    "  --stray-frames        send a frame that is not the reply before each reply\n"
    "  --repeat-replies      send each reply again just before the next one\n"
    "  --read-limit N        read replies carry at most N bytes\n"
    "  --max-read N          the same\n"
    "  --endless-reads       read replies always carry every byte asked for\n"
    "  --write-limit N       writes store at most N bytes (0: nothing)\n"
    "  --max-write N         the same\n"
    "  --refuse-large N      reads asking for more than N bytes, and writes carrying\n"
    "                        more, are refused with EINVAL\n"
    "  --endless-dirs        directories never end: each read past the last entry\n"
    "                        names another file\n"
    "  --sync-pending N      answer N sync polls with \"not done\"\n"
    "  --rename-keeps-existing\n"
    "                        refuse a rename onto an existing entry (EEXIST)\n"
    "  --corrupt-read OFFSET flip the byte at OFFSET of a file in every read reply\n"
    "                        that carries it (the file stays intact)\n"
    "  --dir-details KIND    what directory reads tell besides name and type: filled\n"
    "                        (default), zero, contradictory (a file's mode says\n"
    "                        directory and the other way round) or mixed (in turn)\n"
    "  --without-links[=HOW] a phone that lacks lstat, readlink, symlink and chmod:\n"
    "                        HOW is unknown (default: answered as unknown commands)\n"
    "                        or einval (refused with EINVAL)\n"
    "  -v, --verbose         print one line per request on standard error\n"
    "  -h, --help            this text\n";

// Takes decimal digits, or hexadecimal ones after 0x or 0X, and succeeds when the whole text is
// one number that fits 64 bits. "0x10" gives 16, "010" gives 10 because a leading zero alone does
// not change the base, and "12k", "-1" and " 5" are refused. On failure `value` may already be
// changed: "12k" leaves 12 in it.
bool parse_number(std::string_view text, std::uint64_t& value) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && end == text.data() + text.size();
}

// Parses into a 64-bit value first, so 4294967296 is refused rather than cut to 0. `value` is
// written on success only, which keeps a default held by the caller.
bool parse_u32(std::string_view text, std::uint32_t& value) {
    std::uint64_t v = 0;
    if (!parse_number(text, v) || v > 0xFFFFFFFFu) return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

bool parse_sub(std::string_view text, std::uint16_t& value) {
    std::uint64_t v = 0;
    if (!parse_number(text, v) || v > 0xFFFF) return false;
    value = static_cast<std::uint16_t>(v);
    return true;
}

// Fault options without a value: each turns one knob on.
struct fault_switch {
    std::string_view option;
    // A pointer to member, so main() can note the option while parsing and call the setter later,
    // once the simulator exists. Only setters that take a single bool fit here.
    void (lumo::sim::phone_simulator::*turn_on)(bool);
};
constexpr fault_switch fault_switches[] = {
    {"--silent", &lumo::sim::phone_simulator::set_silent},
    {"--ignore-handshake", &lumo::sim::phone_simulator::set_ignore_handshake},
    {"--stray-frames", &lumo::sim::phone_simulator::set_stray_frames},
    {"--repeat-replies", &lumo::sim::phone_simulator::set_repeated_replies},
    {"--endless-reads", &lumo::sim::phone_simulator::set_endless_reads},
    {"--endless-dirs", &lumo::sim::phone_simulator::set_endless_directories},
    {"--rename-keeps-existing", &lumo::sim::phone_simulator::set_rename_keeps_existing},
};

// The pointer returned refers to the static table, so main() may keep it until the simulator is
// built. Null means that the text is not one of these options, and parsing goes on with the next
// test.
const fault_switch* find_fault_switch(std::string_view option) {
    for (const auto& s : fault_switches) {
        if (s.option == option) return &s;
    }
    return nullptr;
}

std::optional<lumo::sim::readdir_details> readdir_details_named(std::string_view name) {
    using lumo::sim::readdir_details;
    if (name == "filled") return readdir_details::filled;
    if (name == "zero") return readdir_details::zero;
    if (name == "contradictory") return readdir_details::contradictory;
    if (name == "mixed") return readdir_details::mixed;
    return std::nullopt;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "lumo-phone-sim: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lumo::sim;
    // Options are collected first and applied after the loop: the simulator's constructor needs
    // the root folder, and a bad option ends the program before a sample tree is made.
    sim_options options;
    // Nothing in this program reads the recorded requests, so recording them would only use memory
    // during a long run.
    options.record_requests = false;
    std::string link;
    bool verbose = false;
    std::uint32_t delay_ms = 0;
    std::uint64_t rate = 0;
    std::vector<const fault_switch*> switched_on;
    bool split = false;
    std::uint32_t split_ms = 5;
    std::optional<std::uint64_t> silent_after, disconnect_after;
    std::vector<std::pair<std::uint16_t, std::int32_t>> errors;
    std::vector<std::uint16_t> garbage;
    std::optional<std::uint32_t> read_limit, write_limit, refuse_above, corrupt_offset;
    std::uint32_t sync_pending = 0;
    readdir_details dir_details = readdir_details::filled;
    link_request_support link_requests = link_request_support::served;

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Fetches the argument after the current option and moves `i` past it, so the loop does
        // not read it again as an option. It is taken whatever it looks like: in "--root --silent"
        // the folder is named --silent. False means that the command line ended.
        auto value = [&](std::string_view& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string_view v;
        std::uint32_t u32 = 0;
        std::uint64_t u64 = 0;
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage_text, stdout);
            return 0;
        } else if (arg == "--root") {
            if (!value(v)) return fail("--root needs a folder");
            options.root = std::string(v);
        } else if (arg == "--link") {
            if (!value(v)) return fail("--link needs a path");
            link = std::string(v);
        } else if (arg == "--block-size") {
            // The `||` stops at the first failure, so the text is parsed only when there is one.
            // Zero is refused here, but accepted for the two block counts below.
            if (!value(v) || !parse_u32(v, u32) || u32 == 0) return fail("--block-size needs a positive number");
            options.block_size = u32;
        } else if (arg == "--total-blocks") {
            if (!value(v) || !parse_u32(v, u32)) return fail("--total-blocks needs a number");
            options.total_blocks = u32;
        } else if (arg == "--avail-blocks") {
            if (!value(v) || !parse_u32(v, u32)) return fail("--avail-blocks needs a number");
            options.avail_blocks = u32;
        } else if (arg == "--capacity") {
            if (!value(v) || !parse_number(v, u64)) return fail("--capacity needs a number of bytes");
            options.capacity_bytes = u64;
        } else if (arg == "--delay") {
            if (!value(v) || !parse_u32(v, delay_ms)) return fail("--delay needs milliseconds");
        } else if (arg == "--rate") {
            if (!value(v) || !parse_number(v, rate)) return fail("--rate needs bytes per second");
        } else if (arg == "--full-speed") {
            // Sets two values that --delay and --rate also set, so the last of these options on
            // the command line wins.
            delay_ms = 2;
            rate = 1000000;
        } else if (arg == "--silent-after") {
            if (!value(v) || !parse_number(v, u64)) return fail("--silent-after needs a count");
            silent_after = u64;
        } else if (arg == "--disconnect-after") {
            if (!value(v) || !parse_number(v, u64)) return fail("--disconnect-after needs a count");
            disconnect_after = u64;
        } else if (arg == "--error") {
            std::uint16_t sub = 0;
            std::uint64_t err = 0;
            if (!value(v)) return fail("--error needs SUB=ERR");
            const auto eq = v.find('=');
            // The text is cut at the first equals sign: "2=13" gives sub-command 2 and error 13.
            // The upper bound keeps the error value within a signed 32-bit integer for the cast
            // below.
            if (eq == std::string_view::npos || !parse_sub(v.substr(0, eq), sub) ||
                !parse_number(v.substr(eq + 1), err) || err > 0x7FFFFFFF)
                return fail("--error needs SUB=ERR, e.g. --error 2=2");
            // The list keeps the order given, so for a repeated sub-command the last error value
            // stays in force when set_error() is called for each pair.
            errors.emplace_back(sub, static_cast<std::int32_t>(err));
        } else if (arg == "--garbage") {
            std::uint16_t sub = 0;
            if (!value(v) || !parse_sub(v, sub)) return fail("--garbage needs a sub-command number");
            garbage.push_back(sub);
        } else if (arg == "--split") {
            split = true;
        } else if (arg.starts_with("--split=")) {
            // Eight characters are "--split=" itself, and the rest must be a number, so "--split="
            // alone is refused. A plain --split leaves split_ms at 5 or at the value of an earlier
            // --split=MS.
            if (!parse_u32(arg.substr(8), split_ms)) return fail("--split=MS needs milliseconds");
            split = true;
        } else if (arg == "--read-limit" || arg == "--max-read") {
            if (!value(v) || !parse_u32(v, u32)) return fail(std::string(arg) + " needs a number of bytes");
            read_limit = u32;
        } else if (arg == "--write-limit" || arg == "--max-write") {
            if (!value(v) || !parse_u32(v, u32)) return fail(std::string(arg) + " needs a number of bytes");
            write_limit = u32;
        } else if (arg == "--refuse-large") {
            if (!value(v) || !parse_u32(v, u32)) return fail("--refuse-large needs a number of bytes");
            refuse_above = u32;
        } else if (arg == "--corrupt-read") {
            if (!value(v) || !parse_u32(v, u32)) return fail("--corrupt-read needs a file offset");
            corrupt_offset = u32;
        } else if (arg == "--sync-pending") {
            if (!value(v) || !parse_u32(v, sync_pending)) return fail("--sync-pending needs a count");
        } else if (arg == "--dir-details") {
            std::optional<readdir_details> named;
            if (!value(v) || !(named = readdir_details_named(v)))
                return fail("--dir-details needs filled, zero, contradictory or mixed");
            dir_details = *named;
        } else if (arg == "--without-links" || arg == "--without-links=unknown") {
            link_requests = link_request_support::unknown;
        } else if (arg == "--without-links=einval") {
            link_requests = link_request_support::invalid;
        } else if (const fault_switch* on = find_fault_switch(arg)) {
            switched_on.push_back(on);
        } else if (arg == "--verbose" || arg == "-v") {
            verbose = true;
        } else {
            std::fputs(usage_text, stderr);
            return fail("unknown option " + std::string(arg));
        }
    }

    // Signals are taken by sigwait below; the server thread inherits the mask.
    sigset_t signals;
    // Blocking must precede sim.start(), because a new thread takes the mask of its creator.
    // sigwait() also needs its signals blocked: otherwise their default action could end the
    // process and leave the link and the sample tree behind.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A reader that closes our output pipe then makes a write fail instead of ending the process
    // without cleanup.
    signal(SIGPIPE, SIG_IGN);

    // From here on each return destroys the simulator, which stops its thread and removes a sample
    // tree it made.
    phone_simulator sim(options);
    sim.set_silent_after(silent_after);
    sim.set_disconnect_after(disconnect_after);
    sim.set_latency(std::chrono::milliseconds(delay_ms), rate);
    sim.set_split_replies(split, std::chrono::milliseconds(split_ms));
    for (const auto& [sub, err] : errors) sim.set_error(sub, err);
    for (auto sub : garbage) sim.set_garbage(sub, true);
    sim.set_read_limit(read_limit);
    sim.set_write_limit(write_limit);
    sim.set_refuse_large(refuse_above);
    sim.set_sync_polls_pending(sync_pending);
    sim.set_corrupt_read(corrupt_offset);
    sim.set_readdir_details(dir_details);
    sim.set_link_requests(link_requests);
    // `on->turn_on` is evaluated first and gives the member pointer; the outer parentheses are
    // needed because a call binds tighter than `.*`.
    for (const fault_switch* on : switched_on) (sim.*on->turn_on)(true);
    if (verbose) {
        // Runs on the server thread. An empty result leaves the reply to the service, so the hook
        // only watches. Requests that go unanswered through --silent or --silent-after are not
        // shown, as the simulator drops them before it calls the hook.
        sim.set_reply_hook([](const request_info& r) -> std::optional<bytes> {
            if (r.sub_command >= 0) {
                std::fprintf(stderr, "request: EFS sub-command %d, %zu bytes\n", r.sub_command, r.frame.size());
            } else {
                std::fprintf(stderr, "request: %s frame, %zu bytes, command 0x%02X\n", r.hdlc ? "HDLC" : "non-HDLC",
                             r.frame.size(), r.payload.empty() ? 0 : r.payload[0]);
            }
            return std::nullopt;
        });
    }

    if (!sim.start()) return fail("cannot start: " + sim.error());

    if (!link.empty()) {
        struct stat st;
        // lstat() looks at the link itself, so a leftover link to a vanished pty is found too and
        // replaced. A file or folder of that name is left alone and ends the program.
        if (::lstat(link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) return fail("--link: " + link + " exists and is not a symlink");
            ::unlink(link.c_str());
        }
        if (::symlink(sim.slave_path().c_str(), link.c_str()) != 0)
            return fail("--link: cannot create " + link + ": " + std::strerror(errno));
    }

    // Printed after the link is made, so a script that waits for this line can open either path.
    // The flush is needed because output to a pipe is buffered and the main thread then blocks in
    // sigwait().
    std::printf("%s\n", sim.slave_path().c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "lumo-phone-sim: serving %s on %s%s%s (Ctrl-C to stop)\n", sim.root().c_str(),
                 sim.slave_path().c_str(), link.empty() ? "" : ", linked as ", link.c_str());

    int received = 0;
    sigwait(&signals, &received);
    std::fprintf(stderr, "lumo-phone-sim: %s, stopping\n", strsignal(received));

    if (!link.empty()) {
        char target[512] = {};
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        // The link is removed only while it still leads to this pty, since another process may
        // have pointed it elsewhere meanwhile. readlink() writes no terminator, hence the length
        // given to the string; when it fails, for instance because the link is gone, nothing is
        // removed.
        if (n > 0 && sim.slave_path() == std::string(target, static_cast<std::size_t>(n))) ::unlink(link.c_str());
    }
    sim.stop();
    return 0;
}
