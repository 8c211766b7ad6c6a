/*
 * Opens the port for one run, shakes hands with the phone, and turns failures into a command_error
 * with message and exit status. The resolved_port from resolve_or_fail is what the session opens,
 * and its destructor disconnects. Later failures go through session::failure, which sorts an
 * outcome into interruption, no phone or plain failure.
 */
#include "cli/cli_session.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/interrupt.h"
#include "cli/terminal_text.h"
#include "efs/efs_errors.h"
#include "efs/failure_words.h"
#include "efs/listing_choice.h"
#include "efs/phone_connect.h"
#include "ports/open_diagnosis.h"
#include "transport/serial_link.h"

namespace lumo::cli {
namespace {

// What the machine tells about a port that did not open (who holds it, which group
// may open it, which DM ports exist), a line each below the reason.
std::string advice_text(const std::vector<std::string>& advice) {
    std::string text;
    for (const std::string& line : advice) text += "\n  " + printable(line);
    return text;
}

std::string open_advice(int error, const std::string& open_name) {
    // Error 0 marks an invalid port name, not a refusal by the system, so there is nothing to
    // diagnose.
    if (error == 0) return "";
    return advice_text(diagnose_open_failure(error, open_name, host_roots::live()).advice);
}

}  // namespace

resolved_port resolve_or_fail(const std::string& name) {
    port_resolution found = resolve_port_name(name, host_roots::live());
    if (found) return std::move(found.port);
    const port_name_failure why = describe_unresolved(name, found);
    throw command_error(why.usage ? exit_usage : exit_no_phone,
                        "cannot open " + printable(name) + ": " + printable(why.reason) + advice_text(why.advice));
}

command_error interruption(const std::string& what) {
    // An operation can be cancelled without a signal; that gives exit_failed. SIGINT (2) gives 130
    // and SIGTERM (15) gives 143.
    const int signal = interrupting_signal();
    return command_error(signal ? interrupted_status(signal) : exit_failed, "interrupted: " + what);
}

void stop_interrupted(const std::string& what) { throw interruption(what); }

session::session(resolved_port chosen) : port_(std::move(chosen)), mgr_(*efs_mgr::instance()) {
    if (std::string unknown; !apply_listing_choice(mgr_, unknown))
        std::fprintf(stderr, "lumo-efs: warning: %s=%s is neither \"stat\" nor \"reply\"; ignored\n", listing_variable,
                     unknown.c_str());
    // The listing choice is applied before this, so it is in place when the first exchange with
    // the phone starts.
    if (const port_connect_result opened = port_connect(port_.open_name.c_str()); !opened) {
        const int error = opened.error;
        throw command_error(exit_no_phone, "cannot open " + printable(port()) + ": " +
                                               (error ? port_open_reason(error) : "invalid port name") +
                                               open_advice(error, port_.open_name));
    }
    if (connect_phone(mgr_, interrupted())) return;
    // Looked at only after the handshake failed: a signal that arrives as it succeeds does not end
    // the run here.
    if (interrupting_signal()) {
        // A constructor that throws gets no destructor call, so the port must be closed here by
        // hand.
        port_disconnect();
        stop_interrupted("while connecting to the phone on " + printable(port()));
    }
    std::fprintf(stderr, "lumo-efs: warning: the phone on %s did not answer the start-up handshake; going on\n",
                 printable(port()).c_str());
}

session::~session() { port_disconnect(); }

command_error session::failure(const std::string& subject, const efs_mgr::outcome& how) const {
    const failure_words words = describe(how, subject, port(), [](const std::string& name) { return printable(name); });
    // Tested first, so that a cancelled operation ends with the signal's status even if it also
    // counts as no phone.
    if (words.cancelled) return interruption(words.text);
    return command_error(words.no_phone ? exit_no_phone : exit_failed, words.text);
}

}  // namespace lumo::cli
