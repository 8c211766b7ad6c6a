// A mount outlives a module reset: the simulator program ends (the link is lost, calls
// fail with EIO) and starts again on the same link path, and the next call reconnects,
// with the phone's files as they are now; a file opened before the loss stays failed.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "child_process.h"
#include "mounted_phone.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class MountReconnect : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = test::mounting_unavailable()) GTEST_SKIP() << *why;
        phone = std::make_unique<test::mounted_phone>();
        link = phone->local() / "dm0";
        fs::create_directories(phone->phone("efs"));
        test::write_local(phone->phone("efs/before.txt"), {'o', 'l', 'd'});
        start_simulator();
        // Nothing is remembered between calls: each one goes to the phone.
        if (auto failed = phone->mount({"--attr-timeout", "0", "--dir-timeout", "0"}, true, link.string())) {
            if (auto why = test::not_permitted(*failed)) GTEST_SKIP() << *why;
            FAIL() << "lumo-efs mount failed: " << *failed;
        }
    }
    void TearDown() override {
        phone.reset();
        simulator.reset();
    }

    // lumo-phone-sim on the phone's folder, its pty linked as `link`.
    void start_simulator() {
        simulator = std::make_unique<test::running_program>(
            std::vector<std::string>{LUMO_PHONE_SIM_PATH, "--root", phone->phone_root().string(), "--link",
                                     link.string()},
            phone->local());
        for (auto until = std::chrono::steady_clock::now() + 10s;
             !fs::exists(link) && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(fs::exists(link)) << simulator->err();
    }
    // The simulator ends as a module does when it resets: its pty goes away.
    void stop_simulator() {
        simulator->signal(SIGTERM);
        ASSERT_TRUE(simulator->wait(10s).has_value());
        EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "it takes its link with it";
    }
    test::program_result ls(const std::string& relative) {
        return phone->run({"ls", phone->mounted(relative).string()}, 30);
    }

    std::unique_ptr<test::mounted_phone> phone;
    std::unique_ptr<test::running_program> simulator;
    fs::path link;
};

TEST_F(MountReconnect, TheNextCallAfterTheModuleIsBackReconnects) {
    ASSERT_EQ(ls("efs").out, "before.txt\n");
    const int opened = ::open(phone->mounted("efs/before.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(opened, 0);

    stop_simulator();
    const test::program_result down = ls("efs");
    EXPECT_NE(down.status, 0);
    EXPECT_NE(down.err.find("Input/output error"), std::string::npos) << down.err;
    EXPECT_TRUE(phone->is_mounted()) << "the mount stays, waiting for the module";

    // While it was away, the module's files changed.
    test::write_local(phone->phone("efs/after.txt"), {'n', 'e', 'w'});
    start_simulator();
    const test::program_result back = ls("efs");
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, "after.txt\nbefore.txt\n");
    EXPECT_EQ(phone->run({"cat", phone->mounted("efs/after.txt").string()}).out, "new");

    // A file opened before the loss had its handle on the old link: it fails, once
    // and for all, rather than read another file's bytes.
    char byte = 0;
    EXPECT_EQ(::pread(opened, &byte, 1, 0), -1);
    EXPECT_EQ(errno, EIO);
    ::close(opened);

    // And again: a second reset is no different.
    stop_simulator();
    EXPECT_NE(ls("efs").status, 0);
    start_simulator();
    EXPECT_EQ(ls("efs").status, 0);
}

}  // namespace
}  // namespace lumo
