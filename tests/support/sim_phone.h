// A simulated phone on a real pseudo-terminal, connected through the link, over a
// fresh host folder that the test fills.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "local_files.h"
#include "sim/phone_simulator.h"

namespace lumo::test {

class sim_phone {
public:
    explicit sim_phone(lumo::sim::sim_options options = {});
    ~sim_phone();  // disconnects the link, stops the simulator, removes the folder

    lumo::sim::phone_simulator& sim() { return *sim_; }
    const std::filesystem::path& root() const { return root_; }

    // Host-side helpers on the phone's folder ("/efs/a" -> <root>/efs/a).
    std::filesystem::path host(const std::string& phone_path) const;
    void write_file(const std::string& phone_path, const std::vector<std::uint8_t>& data) const;
    void make_dir(const std::string& phone_path) const;
    std::vector<std::uint8_t> read_file(const std::string& phone_path) const;

    // Sub-commands of the requests received since the last clear, in order.
    std::vector<int> subcommands() const;
    // The path argument of a request frame (text after the given argument bytes).
    static std::string path_of(const std::vector<std::uint8_t>& frame, std::size_t path_offset);

private:
    std::filesystem::path root_;
    std::unique_ptr<lumo::sim::phone_simulator> sim_;
};

// A deterministic byte pattern of the given size.
std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed = 1);

// A fresh temporary folder for local files, removed by the destructor.
class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};


}  // namespace lumo::test
