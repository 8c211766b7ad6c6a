// lumo-phone-sim: a simulated phone on a pseudo-terminal.
//
// Prints the pty's slave path on the first line of standard output (and optionally
// links it to a fixed name), then serves until SIGINT, SIGTERM or SIGHUP.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "sim/command_line.h"
#include "sim/phone_simulator.h"

namespace {

// Every message goes to standard error, so a script that reads the slave path from standard output
// never takes an error for it. The 2 becomes main's exit status.
int fail(const std::string& message) {
    std::fprintf(stderr, "lumo-phone-sim: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lumo::sim;
    std::optional<sim_command_line> parsed;
    try {
        parsed = parse_sim_command_line(argc, argv);
    } catch (const sim_usage_error& e) {
        return fail(e.what());
    }
    if (!parsed) return 0;  // --help
    const sim_command_line& line = *parsed;
    const std::string& link = line.link;

    // Signals are taken by sigwait below; the server thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // Must come before start() makes the server thread. A signal that arrives during start-up then
    // stays pending until sigwait takes it, where the default action would end the process with
    // the link still in place.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    phone_simulator sim(line.options);
    // Faults are in place before start(), so the first request already meets them.
    apply_faults(line.faults, sim);
    if (line.verbose) {
        // The hook only logs: it returns nothing for each request, which leaves the normal reply
        // in force. An empty payload is logged as command 0x00.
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
        // lstat looks at the link itself, so a dangling link left by an earlier run is found and
        // replaced, while a regular file or folder at that name is refused.
        if (::lstat(link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) return fail("--link: " + link + " exists and is not a symlink");
            ::unlink(link.c_str());
        }
        if (::symlink(sim.slave_path().c_str(), link.c_str()) != 0)
            return fail("--link: cannot create " + link + ": " + std::strerror(errno));
    }

    // Printed once the link exists, so a reader waiting for this line can open either name. The
    // flush is needed because output to a pipe is buffered and the process now blocks in sigwait.
    std::printf("%s\n", sim.slave_path().c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "lumo-phone-sim: serving %s on %s%s%s (Ctrl-C to stop)\n", sim.root().c_str(),
                 sim.slave_path().c_str(), link.empty() ? "" : ", linked as ", link.c_str());

    int received = 0;
    sigwait(&signals, &received);
    std::fprintf(stderr, "lumo-phone-sim: %s, stopping\n", strsignal(received));

    if (!link.empty()) {
        char target[512] = {};
        // readlink adds no terminator, so n gives the length. The link is removed only if it still
        // names this pty: another simulator may have taken over the name since.
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && sim.slave_path() == std::string(target, static_cast<std::size_t>(n))) ::unlink(link.c_str());
    }
    sim.stop();
    return 0;
}
