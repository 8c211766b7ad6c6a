// The tool run against a simulated phone whose "/" is a scratch folder: the phone's
// files are checked and laid out on the host, the tool runs in its own work folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "sim/phone_simulator.h"
#include "sim_phone.h"

namespace lumo::test {

class tool_on_phone_folder : public ::testing::Test {
protected:
    void SetUp() override {
        phone_root = scratch.path() / "phone";
        work = scratch.path() / "work";
        std::filesystem::create_directories(phone_root);
        std::filesystem::create_directories(work);
        sim::sim_options options;
        options.root = phone_root.string();
        options.record_requests = record_requests;
        sim = std::make_unique<sim::phone_simulator>(options);
        ASSERT_TRUE(sim->start());
    }
    // lumo-efs --port PHONE ARGS..., in the work folder.
    cli_result lumo(std::vector<std::string> args, const cli_setup& setup = {}) {
        args.insert(args.begin(), {"--port", sim->slave_path()});
        return run_cli(args, work, setup);
    }

    // A derived fixture sets it (in its constructor) to keep the phone's request record.
    bool record_requests = false;
    scratch_dir scratch;
    std::filesystem::path phone_root, work;
    std::unique_ptr<sim::phone_simulator> sim;
};

}  // namespace lumo::test
