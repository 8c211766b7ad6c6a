// Opening a TCP connection for the link: to a network serial server that relays the
// DM port of a module on another machine.
#pragma once

#include <chrono>

#include "transport/network_address.h"

namespace lumo {

// How long a connection may take to be made (all addresses of the host together).
constexpr std::chrono::milliseconds tcp_connect_timeout{3000};

// Connects to `address`, trying each of the host's addresses in turn, each with a
// non-blocking connect bounded by what is left of `timeout`. The socket comes back
// non-blocking, close-on-exec, with TCP_NODELAY (a request is small and must leave at
// once). -1 on failure, with `error` the errno of the last attempt (ETIMEDOUT when the
// time ran out), or `host_unknown` when the host name does not resolve.
int open_tcp_connection(const network_address& address, std::chrono::milliseconds timeout, int& error);

}  // namespace lumo
