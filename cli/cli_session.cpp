#include "cli/cli_session.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "efs/efs_errors.h"
#include "efs/listing_choice.h"
#include "efs/phone_connect.h"
#include "transport/serial_link.h"

namespace lumo::cli {
namespace {

std::string open_hint(int error) {
    switch (error) {
        case EACCES:
        case EPERM: return " (is your user in the dialout group?)";
        case EBUSY: return " (another program, such as a modem manager, may hold it)";
        default: return "";
    }
}

}  // namespace

session::session(std::string port) : port_(std::move(port)), mgr_(*efs_mgr::instance()) {
    if (std::string unknown; !apply_listing_choice(mgr_, unknown))
        std::fprintf(stderr, "lumo-efs: warning: %s=%s is neither \"stat\" nor \"reply\"; ignored\n", listing_variable,
                     unknown.c_str());
    if (const port_connect_result opened = port_connect(port_.c_str()); !opened) {
        const int error = opened.error;
        throw command_error(exit_no_phone, "cannot open " + port_ + ": " +
                                               (error ? port_open_reason(error) : "invalid port name") +
                                               open_hint(error));
    }
    if (connect_phone(mgr_)) return;
    std::fprintf(stderr, "lumo-efs: warning: the phone on %s did not answer the start-up handshake; going on\n",
                 port_.c_str());
}

session::~session() { port_disconnect(); }

void session::fail(const std::string& subject, const efs_mgr::outcome& how) const {
    switch (how.why) {
        case efs_mgr::failure::no_reply:
        case efs_mgr::failure::bad_reply:
            throw command_error(exit_no_phone, "no valid reply from the phone on " + port_);
        case efs_mgr::failure::phone_error:
            throw command_error(exit_failed, subject + ": " + phone_error_text(how.error));
        case efs_mgr::failure::invalid_request:
            throw command_error(exit_failed, subject + ": path too long for a request");
        case efs_mgr::failure::local_error:
            throw command_error(exit_failed, subject + ": cannot read or write the local file: " +
                                                 std::strerror(how.local_errno));
        case efs_mgr::failure::cancelled:
            throw command_error(exit_failed, subject + ": cancelled");
        case efs_mgr::failure::none:
            break;
    }
    throw command_error(exit_failed, subject + ": failed");
}

}  // namespace lumo::cli
