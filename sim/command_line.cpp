#include "sim/command_line.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <functional>
#include <iostream>
#include <limits>
#include <string_view>

namespace lumo::sim {
namespace {

const char* const description =
    "Serves the EFS2 DIAG protocol of a Qualcomm module on a pseudo-terminal whose path\n"
    "is printed on the first line of standard output. Stop it with Ctrl-C.\n";

const char* const faults_group = "Faults";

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

template <typename T>
struct number_type {
    using type = T;
};
template <typename T>
struct number_type<std::optional<T>> {
    using type = T;
};

// A number from `least` to the largest its target holds.
template <typename Target>
void read_number(const std::string& option, const std::string& word, const std::string& needs, Target& target,
                 std::uint64_t least = 0) {
    using number = typename number_type<Target>::type;
    std::uint64_t value = 0;
    if (!parse_number(word, value) || value < least || value > std::numeric_limits<number>::max())
        throw CLI::ValidationError(option + " needs " + needs + ", not " + word);
    target = static_cast<number>(value);
}

// Every option acts where it stands on the command line, once each time it is given:
// a later one wins, and the repeatable ones add up.
CLI::Option* in_place(CLI::Option* option) {
    return option->trigger_on_parse()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)->allow_extra_args(false);
}

// A switch: "--silent=1" is no way to give it.
CLI::Option* switch_option(CLI::Option* option) { return in_place(option)->disable_flag_override(); }

// An option that takes one word.
CLI::Option* word_option(CLI::App& app, const std::string& names, const std::string& type, const std::string& what,
                         std::function<void(const std::string&)> take) {
    return in_place(app.add_option_function<std::string>(names, std::move(take), what)->type_name(type));
}

// An option that takes one number, for `target`.
template <typename Target>
CLI::Option* number_option(CLI::App& app, const std::string& name, const std::string& type,
                           const std::string& needs, const std::string& what, Target& target,
                           std::uint64_t least = 0) {
    return word_option(app, name, type, what, [name, needs, &target, least](const std::string& word) {
        read_number(name, word, needs, target, least);
    });
}

// An option whose value may be left out; it is given as --name=VALUE.
CLI::Option* optional_value(CLI::Option* option) { return option->expected(0, 1); }

std::optional<readdir_details> readdir_details_named(std::string_view name) {
    if (name == "filled") return readdir_details::filled;
    if (name == "zero") return readdir_details::zero;
    if (name == "contradictory") return readdir_details::contradictory;
    if (name == "mixed") return readdir_details::mixed;
    return std::nullopt;
}

// The switches without a value: each turns one knob on.
struct fault_switch {
    const char* option;
    bool sim_faults::*on;
    void (phone_simulator::*turn_on)(bool);
    const char* what;
};
constexpr fault_switch fault_switches[] = {
    {"--silent", &sim_faults::silent, &phone_simulator::set_silent, "answer nothing"},
    {"--ignore-handshake", &sim_faults::ignore_handshake, &phone_simulator::set_ignore_handshake,
     "do not answer the HDLC start-up frames"},
    {"--stray-frames", &sim_faults::stray_frames, &phone_simulator::set_stray_frames,
     "send a frame that is not the reply before each reply"},
    {"--repeat-replies", &sim_faults::repeat_replies, &phone_simulator::set_repeated_replies,
     "send each reply again just before the next one"},
    {"--endless-reads", &sim_faults::endless_reads, &phone_simulator::set_endless_reads,
     "read replies always carry every byte asked for"},
    {"--endless-dirs", &sim_faults::endless_dirs, &phone_simulator::set_endless_directories,
     "directories never end: each read past the last entry names another file"},
    {"--rename-keeps-existing", &sim_faults::rename_keeps_existing, &phone_simulator::set_rename_keeps_existing,
     "refuse a rename onto an existing entry (EEXIST)"},
};

void add_phone_options(CLI::App& app, sim_command_line& line) {
    word_option(app, "--root", "DIR",
                "host folder that is the phone's \"/\" (default: a fresh sample tree in a temporary folder, "
                "removed at exit)",
                [&line](const std::string& word) { line.options.root = word; });
    word_option(app, "--link", "PATH", "also make PATH a symlink to the pty (removed at exit)",
                [&line](const std::string& word) { line.link = word; });
    number_option(app, "--block-size", "N", "a positive number", "statfs block size (default 512)",
                  line.options.block_size, 1);
    number_option(app, "--total-blocks", "N", "a number", "statfs total blocks (default 65536)",
                  line.options.total_blocks);
    number_option(app, "--avail-blocks", "N", "a number", "statfs available blocks (default: total minus used)",
                  line.options.avail_blocks);
    number_option(app, "--capacity", "BYTES", "a number of bytes",
                  "writes beyond this use fail with ENOSPC (default: block size * total blocks)",
                  line.options.capacity_bytes);
    sim_faults& faults = line.faults;
    number_option(app, "--delay", "MS", "milliseconds", "delay before each reply", faults.delay_ms);
    number_option(app, "--rate", "BYTES_PER_S", "bytes per second",
                  "reply byte rate (0 = unlimited; 1000000 ~ full speed)", faults.byte_rate);
    switch_option(app.add_flag_callback(
        "--full-speed",
        [&faults] {
            faults.delay_ms = 2;
            faults.byte_rate = 1000000;
        },
        "same as --delay 2 --rate 1000000"));
}

// --error SUB=ERR
void read_error(const std::string& word, sim_faults& faults) {
    const std::string needs = "SUB=ERR, e.g. --error 2=2";
    const auto eq = word.find('=');
    if (eq == std::string::npos) throw CLI::ValidationError("--error needs " + needs + ", not " + word);
    std::uint16_t sub = 0;
    std::uint32_t error = 0;
    read_number("--error", word.substr(0, eq), needs, sub);
    read_number("--error", word.substr(eq + 1), needs, error);
    if (error > 0x7FFFFFFF) throw CLI::ValidationError("--error needs " + needs + ", not " + word);
    faults.errors.emplace_back(sub, static_cast<std::int32_t>(error));
}

// --dir-details KIND
void read_dir_details(const std::string& word, sim_faults& faults) {
    const auto named = readdir_details_named(word);
    if (!named) throw CLI::ValidationError("--dir-details needs filled, zero, contradictory or mixed, not " + word);
    faults.dir_details = *named;
}

// --without-links[=HOW]
void read_without_links(const std::string& word, sim_faults& faults) {
    if (word.empty() || word == "unknown")
        faults.link_requests = link_request_support::unknown;
    else if (word == "einval")
        faults.link_requests = link_request_support::invalid;
    else
        throw CLI::ValidationError("--without-links=HOW needs unknown or einval, not " + word);
}

void add_fault_options(CLI::App& app, sim_faults& faults) {
    const auto fault = [](CLI::Option* option) { return option->group(faults_group); };
    const auto into_faults = [&faults](void (*read)(const std::string&, sim_faults&)) {
        return [&faults, read](const std::string& word) { read(word, faults); };
    };
    for (const fault_switch& row : fault_switches)
        fault(switch_option(app.add_flag_callback(row.option, [&faults, &row] { faults.*row.on = true; }, row.what)));
    fault(number_option(app, "--silent-after", "N", "a count", "answer N requests, then nothing",
                        faults.silent_after));
    fault(word_option(app, "--error", "SUB=ERR", "answer sub-command SUB with error value ERR (repeatable)",
                      into_faults(read_error)));
    fault(word_option(app, "--garbage", "SUB", "garble the replies to sub-command SUB (repeatable)",
                      [&faults](const std::string& word) {
                          std::uint16_t sub = 0;
                          read_number("--garbage", word, "a sub-command number", sub);
                          faults.garbage.push_back(sub);
                      }));
    fault(optional_value(word_option(app, "--split", "[=MS]", "write each reply in two halves MS apart (default 5)",
                                     [&faults](const std::string& word) {
                                         if (!word.empty())
                                             read_number("--split=MS", word, "milliseconds", faults.split_ms);
                                         faults.split = true;
                                     })));
    fault(number_option(app, "--disconnect-after", "N", "a count",
                        "answer N requests, then close the pty (phone disappears)", faults.disconnect_after));
    fault(number_option(app, "--read-limit,--max-read", "N", "a number of bytes",
                        "read replies carry at most N bytes", faults.read_limit));
    fault(number_option(app, "--write-limit,--max-write", "N", "a number of bytes",
                        "writes store at most N bytes (0: nothing)", faults.write_limit));
    fault(number_option(app, "--refuse-large", "N", "a number of bytes",
                        "reads asking for more than N bytes, and writes carrying more, are refused with EINVAL",
                        faults.refuse_above));
    fault(number_option(app, "--sync-pending", "N", "a count", "answer N sync polls with \"not done\"",
                        faults.sync_pending));
    fault(number_option(app, "--corrupt-read", "OFFSET", "a file offset",
                        "flip the byte at OFFSET of a file in every read reply that carries it (the file stays "
                        "intact)",
                        faults.corrupt_offset));
    fault(word_option(app, "--dir-details", "KIND",
                      "what directory reads tell besides name and type: filled (default), zero, contradictory (a "
                      "file's mode says directory and the other way round) or mixed (in turn)",
                      into_faults(read_dir_details)));
    fault(optional_value(word_option(app, "--without-links", "[=HOW]",
                                     "a phone that lacks lstat, readlink, symlink and chmod: HOW is unknown "
                                     "(default: answered as unknown commands) or einval (refused with EINVAL)",
                                     into_faults(read_without_links))));
}

[[noreturn]] void usage(const std::string& message) {
    throw sim_usage_error(message + " (see lumo-phone-sim --help)");
}

}  // namespace

std::optional<sim_command_line> parse_sim_command_line(int argc, const char* const* argv) {
    sim_command_line line;
    line.options.record_requests = false;

    CLI::App app;
    app.name("lumo-phone-sim");
    app.description(description);
    app.get_formatter()->label("Usage", "usage");
    app.set_help_flag("-h,--help", "this text");
    app.allow_extras();  // reported by us, naming the word
    add_phone_options(app, line);
    add_fault_options(app, line.faults);
    switch_option(app.add_flag("-v,--verbose", line.verbose, "print one line per request on standard error"));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {  // --help
            app.exit(e, std::cout, std::cerr);
            return std::nullopt;
        }
        usage(e.what());
    }
    const std::vector<std::string> extra = app.remaining();
    if (!extra.empty()) {
        const std::string& word = extra.front();
        usage((!word.empty() && word[0] == '-' ? "unknown option " : "unexpected argument ") + word);
    }
    return line;
}

void apply_faults(const sim_faults& faults, phone_simulator& sim) {
    sim.set_silent_after(faults.silent_after);
    sim.set_disconnect_after(faults.disconnect_after);
    sim.set_latency(std::chrono::milliseconds(faults.delay_ms), faults.byte_rate);
    sim.set_split_replies(faults.split, std::chrono::milliseconds(faults.split_ms));
    for (const auto& [sub, error] : faults.errors) sim.set_error(sub, error);
    for (const std::uint16_t sub : faults.garbage) sim.set_garbage(sub, true);
    sim.set_read_limit(faults.read_limit);
    sim.set_write_limit(faults.write_limit);
    sim.set_refuse_large(faults.refuse_above);
    sim.set_sync_polls_pending(faults.sync_pending);
    sim.set_corrupt_read(faults.corrupt_offset);
    sim.set_readdir_details(faults.dir_details);
    sim.set_link_requests(faults.link_requests);
    for (const fault_switch& row : fault_switches)
        if (faults.*row.on) (sim.*row.turn_on)(true);
}

}  // namespace lumo::sim
