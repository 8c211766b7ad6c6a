// One run of the command-line tool against one DM port.
#pragma once

#include <stdexcept>
#include <string>

#include "efs/efs_mgr.h"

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

// The end of a run that Ctrl-C or SIGTERM interrupted: "interrupted: " + `what`, with
// the exit status of the signal.
command_error interruption(const std::string& what);
[[noreturn]] void stop_interrupted(const std::string& what);

class session {
public:
    // Opens `port` (a bare device name or a path) and runs up to handshake_attempts
    // handshakes; when none succeeds it warns and goes on (a port already switched
    // answers anyway). An interruption ends the attempts (stop_interrupted).
    explicit session(std::string port);
    ~session();

    efs_mgr& mgr() { return mgr_; }
    const std::string& port() const { return port_; }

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
    std::string port_;
    efs_mgr& mgr_;
};

}  // namespace lumo::cli
