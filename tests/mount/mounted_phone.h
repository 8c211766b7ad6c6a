// A simulated phone mounted as a folder by the real lumo-efs program: the simulator
// runs in the test's process over a fresh folder, `lumo-efs --port PTY mount`
// in a child, and the test uses the folder with ordinary tools.
//
// Every step is bounded: tools run under a time limit, and the destructor unmounts
// (lazily if need be) and ends the child, also after a failed test, so that no mount
// and no process outlives the test.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "sim/phone_simulator.h"
#include "sim_phone.h"

namespace lumo::test {

// Why no mount can be made on this machine (no /dev/fuse, no access to it); nothing
// when it can.
std::optional<std::string> mounting_unavailable();

class mounted_phone {
public:
    mounted_phone();
    ~mounted_phone();

    lumo::sim::phone_simulator& sim() { return *sim_; }
    const std::filesystem::path& phone_root() const { return phone_root_; }  // the phone's "/" on this machine
    const std::filesystem::path& mountpoint() const { return mountpoint_; }
    const std::filesystem::path& local() const { return local_; }           // a folder for the test's own files
    std::filesystem::path phone(const std::string& relative) const { return phone_root_ / relative; }
    std::filesystem::path mounted(const std::string& relative) const { return mountpoint_ / relative; }

    // Mounts with `lumo-efs --port PTY --no-log mount [args] MOUNTPOINT`, in the
    // foreground (-f, the child serves) or not (the command returns once mounted);
    // after log_to(FILE), with `--log FILE` in place of `--no-log`. `port` names
    // another port than the simulator's pty. Nothing when mounted; otherwise what the
    // program said.
    std::optional<std::string> mount(const std::vector<std::string>& args, bool foreground = true,
                                     const std::string& port = "");
    bool is_mounted() const;
    // The trace log the next mount writes.
    void log_to(const std::filesystem::path& file) { log_ = file; }
    // The serving child of a foreground mount.
    running_program* server() { return server_.get(); }
    // fusermount3 -u; true when it succeeded.
    bool unmount();

    // Runs a tool in the local folder, bounded.
    program_result run(const std::vector<std::string>& argv, int timeout_seconds = 60);

    // Counts, by sub-command, of the requests the phone received since the last clear.
    std::size_t requests_of(int sub_command) const;
    std::size_t request_total() const { return sim_->requests().size(); }

private:
    scratch_dir scratch_;
    std::filesystem::path phone_root_, mountpoint_, local_;
    std::filesystem::path log_;  // empty: no trace log
    std::unique_ptr<lumo::sim::phone_simulator> sim_;
    std::unique_ptr<running_program> server_;
};

// What unmounted a test: the text of a mount that could not be made because this
// machine does not allow it, for GTEST_SKIP; nothing for a failure of our own.
std::optional<std::string> not_permitted(const std::string& message);

}  // namespace lumo::test
