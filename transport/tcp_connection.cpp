/*
 * Resolves a host name and walks the resulting addresses until one gives a connected socket. A
 * single deadline, started before the lookup, is shared by all attempts, so time spent on one
 * address is lost to the next. Each failed attempt closes its own socket and leaves its reason in
 * the caller's `error`.
 */
#include "transport/tcp_connection.h"

#include <cerrno>
#include <memory>
#include <string>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "transport/deadline.h"
#include "transport/serial_link.h"

namespace lumo {
namespace {

struct addrinfo_deleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

// One attempt at one address; the socket, or -1 with `error` set.
int connect_one(const addrinfo& candidate, const deadline& end, int& error) {
    const int fd = ::socket(candidate.ai_family, candidate.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            candidate.ai_protocol);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    // `why` is copied before close runs, so close cannot overwrite the errno being reported.
    const auto give_up = [&](int why) {
        ::close(fd);
        error = why;
        return -1;
    };
    if (::connect(fd, candidate.ai_addr, candidate.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return give_up(errno);
        pollfd waiting{fd, POLLOUT, 0};
        for (;;) {
            // The time left is computed anew after each EINTR, so signals do not lengthen the
            // wait.
            const int n = ::poll(&waiting, 1, static_cast<int>(end.ms_left()));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return give_up(errno);
            if (n == 0) return give_up(ETIMEDOUT);
            break;
        }
        int result = 0;
        socklen_t length = sizeof result;
        // POLLOUT also reports a connect that failed; only SO_ERROR tells the two apart, giving
        // for instance ECONNREFUSED.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) != 0) return give_up(errno);
        if (result != 0) return give_up(result);
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

}  // namespace

int open_tcp_connection(const network_address& address, std::chrono::milliseconds timeout, int& error) {
    const deadline end = deadline::after(timeout);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(address.port);
    const int looked_up = ::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found);
    if (looked_up != 0) {
        // errno holds the reason only for EAI_SYSTEM.
        error = looked_up == EAI_SYSTEM ? errno : host_unknown;
        return -1;
    }
    std::unique_ptr<addrinfo, addrinfo_deleter> list(found);
    // Stands when the lookup used up the time and the loop never runs.
    error = ETIMEDOUT;
    for (const addrinfo* candidate = found; candidate != nullptr && !end.passed(); candidate = candidate->ai_next) {
        const int fd = connect_one(*candidate, end, error);
        if (fd >= 0) return fd;
    }
    return -1;
}

}  // namespace lumo
