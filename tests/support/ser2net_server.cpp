/*
 * Runs a real ser2net so that tests can reach a serial device over TCP on the loopback address.
 * The constructor finds the program, writes its configuration into a new temporary folder, starts
 * it as a running_program and tries the port until it accepts, the program ends or ten seconds
 * pass; listening_ keeps the outcome. Without ser2net the constructor returns early, and said()
 * and kill() then have no program to act on. The destructor stops the process before it removes
 * the folder.
 */
#include "ser2net_server.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumo::test {
namespace {

namespace fs = std::filesystem;

// ser2net lies in /usr/sbin, which an ordinary user's PATH may lack.
std::optional<fs::path> ser2net_program() {
    // getenv gives null when PATH is unset, and a std::string must not be made from null.
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin";
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t colon = std::min(path.find(':', start), path.size());
        const fs::path candidate = fs::path(path.substr(start, colon - start)) / "ser2net";
        // An empty PATH element is skipped; it would otherwise make the candidate a bare "ser2net"
        // in the current folder.
        if (colon > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = colon + 1;
    }
    return std::nullopt;
}

// Makes a real connection and closes it at once; success shows only that something listens on the
// port.
bool accepts_connections(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

std::uint16_t free_tcp_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port was left at 0, so bind lets the system choose one and getsockname reads it back.
    // The socket is closed before the return so that the server can bind that port itself.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

std::optional<std::string> ser2net_server::unavailable() {
    if (!ser2net_program()) return std::string("ser2net is not installed (scripts/setup.sh installs it)");
    return std::nullopt;
}

std::string ser2net_server::configuration(const std::string& device, std::uint16_t port) {
    // kickolduser lets a new client take over from a connected one, and chardelay off passes bytes
    // on without gathering them first.
    return "connection: &dm0\n"
           "    accepter: tcp(nodelay),127.0.0.1," + std::to_string(port) + "\n"
           "    enable: on\n"
           "    options:\n"
           "      kickolduser: true\n"
           "      chardelay: false\n"
           "      dev-to-net-bufsize: 4096\n"
           "      net-to-dev-bufsize: 4096\n"
           "    connector: serialdev," + device + ",115200n81,local\n";
}

ser2net_server::ser2net_server(const std::string& device) {
    const std::optional<fs::path> program = ser2net_program();
    if (!program) return;
    // mkdtemp replaces the X characters in place, so afterwards `pattern` holds the real folder
    // name.
    std::string pattern = (fs::temp_directory_path() / "lumo-ser2net-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    port_ = free_tcp_port();
    // The temporary stream closes at the end of this statement, so the file is complete before
    // ser2net starts.
    std::ofstream(folder_ / "ser2net.yaml") << configuration(device, port_);
    // -n: in the foreground; -u: no lock files in /var/lock.
    program_ = std::make_unique<running_program>(
        std::vector<std::string>{program->string(), "-n", "-u", "-c", (folder_ / "ser2net.yaml").string(), "-P",
                                 (folder_ / "ser2net.pid").string()},
        folder_);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The port is tried first, so listening_ holds the latest attempt. running() ends the wait
    // early when ser2net has exited, for instance over a bad configuration.
    while (!(listening_ = accepts_connections(port_)) && std::chrono::steady_clock::now() < give_up &&
           program_->running())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

ser2net_server::~ser2net_server() {
    program_.reset();
    std::error_code ignored;
    // The error code overload reports a failed removal without throwing, as a destructor must not
    // throw.
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

std::string ser2net_server::address() const { return "tcp:127.0.0.1:" + std::to_string(port_); }

std::string ser2net_server::said() const { return program_ ? program_->out() + program_->err() : ""; }

void ser2net_server::kill() {
    // The object is kept after the kill, so said() still returns what the server wrote.
    if (program_) program_->kill();
}

}  // namespace lumo::test
