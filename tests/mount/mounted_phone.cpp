/*
 * Builds a scratch folder holding the simulated phone's root, the mountpoint and a local folder,
 * starts the simulator, and runs the real program against its pty. Whether a mount exists is read
 * from the kernel's mount table, so mounting, unmounting and teardown all rely on the same check
 * rather than on exit codes alone. A foreground mount keeps its child in server_, while a
 * background one leaves no child to track. Teardown runs in order: unmount, child, simulator, then
 * the scratch folder.
 */
#include "mounted_phone.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace lumo::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto mount_wait = 20s;
constexpr auto exit_wait = 10s;

// True while /proc/self/mountinfo lists a lumo-efs file system at `path`.
bool listed_as_mounted(const fs::path& path) {
    std::ifstream info("/proc/self/mountinfo");
    std::string line;
    while (std::getline(info, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        // The fifth field of a mountinfo line is the mount point.
        fields >> id >> parent >> device >> root >> point;
        // The type is searched for after the " - " separator because the number of optional fields
        // before it varies.
        if (point == path.string() && line.find(" - fuse.lumo-efs ") != std::string::npos) return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> mounting_unavailable() {
    if (::access("/dev/fuse", F_OK) != 0) return "this machine has no /dev/fuse: mounting is not possible here";
    // The node can exist and still be closed to this user or container, so only a real open tells.
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::string("/dev/fuse cannot be opened here: ") + std::strerror(errno);
    ::close(fd);
    return std::nullopt;
}

std::optional<std::string> not_permitted(const std::string& message) {
    for (const char* sign : {"Operation not permitted", "Permission denied", "fuse: device not found"})
        if (message.find(sign) != std::string::npos) return "mounting is not permitted here: " + message;
    return std::nullopt;
}

mounted_phone::mounted_phone()
    : phone_root_(scratch_.path() / "phone"), mountpoint_(scratch_.path() / "mnt"), local_(scratch_.path() / "local") {
    fs::create_directories(phone_root_);
    fs::create_directories(mountpoint_);
    fs::create_directories(local_);
    lumo::sim::sim_options options;
    options.root = phone_root_.string();
    options.avail_blocks = 40000;
    sim_ = std::make_unique<lumo::sim::phone_simulator>(options);
    // A throw here skips the destructor, but the members already built still clean up after
    // themselves.
    if (!sim_->start()) throw std::runtime_error("simulator did not start: " + sim_->error());
}

mounted_phone::~mounted_phone() {
    if (is_mounted() && !unmount()) run({"fusermount3", "-u", "-z", mountpoint_.string()}, 10);
    // The child gets 10 s to end by itself after the unmount, and is killed only when that runs
    // out.
    if (server_ && !server_->wait(exit_wait)) server_->kill();
    server_.reset();
    // Should the child have died unmounted, its helper unmounts; a lazy unmount
    // detaches whatever is left, so that removing the folders never reaches the phone.
    for (auto until = std::chrono::steady_clock::now() + exit_wait;
         is_mounted() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    if (is_mounted()) run({"fusermount3", "-u", "-z", mountpoint_.string()}, 10);
    // The simulator goes last, so the child still has a phone to talk to while it shuts down.
    sim_.reset();
}

std::optional<std::string> mounted_phone::mount(const std::vector<std::string>& args, bool foreground,
                                                const std::string& port) {
    // Options of the program itself come before the word mount; those of the mount, and then the
    // mountpoint, follow it.
    std::vector<std::string> argv{LUMO_EFS_PATH, "--port", port.empty() ? sim_->slave_path() : port};
    if (log_.empty()) {
        argv.push_back("--no-log");
    } else {
        argv.insert(argv.end(), {"--log", log_.string()});
    }
    argv.push_back("mount");
    if (foreground) argv.push_back("-f");
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(mountpoint_.string());
    if (!foreground) {
        const program_result started = run(argv, 60);
        if (started.status != 0) return started.err.empty() ? "exit " + std::to_string(started.status) : started.err;
        if (!is_mounted()) return "the command returned, but nothing is mounted";
        return std::nullopt;
    }
    server_ = std::make_unique<running_program>(argv, local_);
    for (auto until = std::chrono::steady_clock::now() + mount_wait; std::chrono::steady_clock::now() < until;) {
        if (is_mounted()) return std::nullopt;
        // A child that ended early is reported at once with its error text, instead of using up
        // the 20 s.
        if (!server_->running()) return server_->err().empty() ? "it ended without a word" : server_->err();
        std::this_thread::sleep_for(10ms);
    }
    return "not mounted after 20 s: " + server_->err();
}

bool mounted_phone::is_mounted() const { return listed_as_mounted(mountpoint_); }

bool mounted_phone::unmount() { return run({"fusermount3", "-u", mountpoint_.string()}, 20).status == 0; }

program_result mounted_phone::run(const std::vector<std::string>& argv, int timeout_seconds) {
    // The C locale keeps tool messages in English, the wording not_permitted() searches for.
    return run_program(argv, local_, {"LC_ALL=C"}, timeout_seconds);
}

std::size_t mounted_phone::requests_of(int sub_command) const {
    std::size_t count = 0;
    // The sub-command is little-endian in bytes 6 and 7: 0x0F then 0x01 gives 0x010F, or 271. The
    // size test comes first so that short frames are never indexed past their end.
    for (const auto& frame : sim_->requests())
        if (frame.size() >= 8 && frame[0] == 0x7E && frame[1] == 0x01 && (frame[6] | frame[7] << 8) == sub_command)
            ++count;
    return count;
}

}  // namespace lumo::test
