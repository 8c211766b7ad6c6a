// The command line of lumo-phone-sim: the folder that is the phone's "/", a fixed name
// for its pseudo-terminal, the file system's sizes and the knobs that make the phone
// slow or faulty.
//
//   lumo-phone-sim [--root DIR] [--link PATH] [options]
//
// Every option acts where it stands, so a later one wins (--full-speed --delay 5 waits
// 5 ms; --delay 5 --full-speed waits 2 ms), and --error and --garbage add up. Numbers
// are decimal, or hexadecimal after 0x.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sim/phone_simulator.h"

namespace lumo::sim {

// How the phone misbehaves; all off by default.
struct sim_faults {
    std::uint32_t delay_ms = 0;     // --delay MS (--full-speed: 2)
    std::uint64_t byte_rate = 0;    // --rate BYTES_PER_S (--full-speed: 1000000); 0: unlimited
    bool split = false;             // --split[=MS]
    std::uint32_t split_ms = 5;     // its MS
    std::optional<std::uint64_t> silent_after;                   // --silent-after N
    std::optional<std::uint64_t> disconnect_after;               // --disconnect-after N
    std::vector<std::pair<std::uint16_t, std::int32_t>> errors;  // --error SUB=ERR, in order
    std::vector<std::uint16_t> garbage;                          // --garbage SUB, in order
    std::optional<std::uint32_t> read_limit;                     // --read-limit, --max-read N
    std::optional<std::uint32_t> write_limit;                    // --write-limit, --max-write N
    std::optional<std::uint32_t> refuse_above;                   // --refuse-large N
    std::optional<std::uint32_t> corrupt_offset;                 // --corrupt-read OFFSET
    std::uint32_t sync_pending = 0;                              // --sync-pending N
    readdir_details dir_details = readdir_details::filled;       // --dir-details KIND
    link_request_support link_requests = link_request_support::served;  // --without-links[=HOW]

    // The switches without a value.
    bool silent = false;                 // --silent
    bool ignore_handshake = false;       // --ignore-handshake
    bool stray_frames = false;           // --stray-frames
    bool repeat_replies = false;         // --repeat-replies
    bool endless_reads = false;          // --endless-reads
    bool endless_dirs = false;           // --endless-dirs
    bool rename_keeps_existing = false;  // --rename-keeps-existing
};

struct sim_command_line {
    sim_options options;  // --root and the file system's sizes; no request record
    std::string link;     // --link PATH; "" for none
    bool verbose = false;  // -v: one line per request on standard error
    sim_faults faults;
};

// A command line that cannot be used; the message names the word it could not take.
struct sim_usage_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses the arguments of main(). For --help prints the options on standard output
// and returns nothing; throws sim_usage_error for a command line it cannot use.
std::optional<sim_command_line> parse_sim_command_line(int argc, const char* const* argv);

// Turns the simulator's knobs as `faults` says.
void apply_faults(const sim_faults& faults, phone_simulator& sim);

}  // namespace lumo::sim
