// Other processes for tests of what a user meets on a shared machine: a program that
// holds a port, and work done without root's powers.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace lumo::test {

// A second process, named `name` (what /proc/<pid>/comm shows), that holds the device
// open read-write with the exclusive lock that Lumo takes, until this object goes.
class port_holding_process {
public:
    port_holding_process(const std::string& device_path, const std::string& name);
    ~port_holding_process();
    port_holding_process(const port_holding_process&) = delete;
    port_holding_process& operator=(const port_holding_process&) = delete;

    int pid() const { return pid_; }
    // True once the child holds the device; false when it could not open or lock it.
    bool holding() const { return holding_; }

private:
    int pid_ = -1;
    bool holding_ = false;
};

// Runs `work` in a child process that has no root powers (when the tests run as root
// it becomes nobody, with no supplementary groups) and returns what `work` returned;
// nothing when the child failed.
std::optional<std::string> run_unprivileged(const std::function<std::string()>& work);

// The uid and gid the child of run_unprivileged runs as when the tests run as root.
constexpr unsigned unprivileged_id = 65534;

// Makes a device (a pty) one that the child of run_unprivileged may not open: when
// the tests run as root it goes to root and group dialout with mode 0660, as udev
// makes a real port, and the group's name is returned; otherwise its mode becomes
// 0000 and "" is returned. Fails the test when it cannot.
std::string forbid_to_unprivileged(const std::string& device_path);

}  // namespace lumo::test
