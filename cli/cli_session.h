// One run of the command-line tool against one DM port.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "efs/efs_mgr.h"
#include "ports/port_names.h"

namespace lumo::cli {

enum exit_status : int {
    exit_ok = 0,
    exit_failed = 1,    // the phone refused, or an operation failed
    exit_usage = 2,     // the command line is wrong
    exit_no_phone = 3,  // no port found, the port could not be opened, or no valid reply
};

// Ends the command with a message on standard error and an exit status. Names in the
// message are already made printable.
struct command_error : std::runtime_error {
    command_error(int status, const std::string& message) : std::runtime_error(message), status(status) {}
    int status;
};

// Resolves a port name the user gave (ports/port_names.h); a name that does not
// resolve ends the run: a usage error for a name of no known form, else no phone (3).
resolved_port resolve_or_fail(const std::string& name);

// The end of a run that Ctrl-C or SIGTERM interrupted: "interrupted: " + `what`, with
// the exit status of the signal.
command_error interruption(const std::string& what);
[[noreturn]] void stop_interrupted(const std::string& what);

class session {
public:
    // Opens `chosen` and runs up to handshake_attempts handshakes; when none succeeds it
    // warns and goes on (a port already switched answers anyway). An interruption ends
    // the attempts (stop_interrupted).
    explicit session(resolved_port chosen);
    ~session();

    efs_mgr& mgr() { return mgr_; }
    // The port as the user named it, for messages.
    const std::string& port() const { return port_.given; }
    const resolved_port& resolved() const { return port_; }

    // Throws the command_error that describes why the last operation on `subject` (a
    // phone path, printed escaped) failed: no valid reply (3), the phone's refusal or a
    // local error (1), an interruption (stop_interrupted).
    [[noreturn]] void fail(const std::string& subject) const { fail(subject, mgr_.last_outcome()); }
    // The same for an operation that went as `how` says.
    [[noreturn]] void fail(const std::string& subject, const efs_mgr::outcome& how) const {
        throw failure(subject, how);
    }
    // The command_error itself, for a caller that reports it and goes on.
    command_error failure(const std::string& subject, const efs_mgr::outcome& how) const;
    // Calls fail() unless `ok`.
    void check(bool ok, const std::string& subject) const {
        if (!ok) fail(subject);
    }

private:
    resolved_port port_;
    efs_mgr& mgr_;
};

// Runs `work` with a session on the phone the command line names (starting the
// simulator first when it is asked for) and returns its exit status.
using phone_runner = std::function<int(const std::function<int(session&)>& work)>;

}  // namespace lumo::cli
