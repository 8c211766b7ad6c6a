// Whole files on both sides: a name on the phone only ever holds a whole file (uploads
// through temporary names, stale temporaries cleared, a commit the phone never confirms
// kept), a phone that answers but takes nothing is told as such (exit 1, not "no
// phone"), and a local file at its size limit or a pipe without a reader end cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <csignal>
#include <filesystem>

#include <sys/stat.h>

#include "cli_runner.h"
#include "tool_fixture.h"
#include "efs/efs_request.h"
#include "local_files.h"
#include "sim/phone_simulator.h"
#include "sim_phone.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;
using result = test::cli_result;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bytes pattern(std::size_t size, unsigned seed) {
    bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>((i * 131 + seed) >> 3);
    return data;
}

// The names in a phone folder that are upload temporaries (".…~lumoXXXX").
std::vector<std::string> temporaries_in(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= 10 && name[0] == '.' && name.find("~lumo") == name.size() - 9) found.push_back(name);
    }
    return found;
}

class WholeFiles : public test::tool_on_phone_folder {
protected:
    void SetUp() override {
        tool_on_phone_folder::SetUp();
        fs::create_directories(phone_root / "efs");
    }
};

TEST_F(WholeFiles, ACommitThePhoneNeverConfirmsKeepsTheData) {
    // A flash commit slower than any poll: the data is written all the same and must
    // stay, new or replacing an old file.
    const bytes data = pattern(3000, 1);
    test::write_local(work / "new.bin", data);
    test::write_local(phone_root / "efs/old.bin", pattern(100, 2));
    sim->set_sync_polls_pending(1000000);
    for (const std::string name : {"/efs/fresh.bin", "/efs/old.bin"}) {
        SCOPED_TRACE(name);
        const result r = lumo({"put", "new.bin", name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.err, "warning: the phone has not confirmed that it committed " + name)) << r.err;
        EXPECT_EQ(test::read_local(phone_root / name.substr(1)), data);
    }
    EXPECT_TRUE(temporaries_in(phone_root / "efs").empty());
}

TEST_F(WholeFiles, APhoneThatTakesNothingIsToldAndIsNoLostPhone) {
    test::write_local(work / "up.bin", pattern(5000, 3));
    test::write_local(phone_root / "efs/old.bin", pattern(100, 4));
    sim->set_write_limit(0);
    for (const std::string name : {"/efs/fresh.bin", "/efs/old.bin"}) {
        SCOPED_TRACE(name);
        const result r = lumo({"put", "up.bin", name});
        EXPECT_EQ(r.status, 1) << r.err;
        // The first write of a session carries as much as a request holds.
        EXPECT_TRUE(contains(r.err, name + ": the phone took none of the 4079 bytes at offset 0")) << r.err;
        EXPECT_FALSE(contains(r.err, "no valid reply")) << r.err;
    }
    // Nothing half-written under either name, and no temporary left.
    EXPECT_FALSE(fs::exists(phone_root / "efs/fresh.bin"));
    EXPECT_EQ(test::read_local(phone_root / "efs/old.bin"), pattern(100, 4));
    EXPECT_TRUE(temporaries_in(phone_root / "efs").empty());
}

TEST_F(WholeFiles, ANewFileCutOffNeverAppearsUnderItsNameAndTheNextPutClearsUp) {
    // Big enough to be killed in the middle of its copy.
    const bytes data = pattern(3 << 20, 5);
    test::write_local(work / "big.bin", data);
    test::cli_setup killed;
    killed.signal = SIGKILL;
    killed.when = [&] {
        for (const std::string& name : temporaries_in(phone_root / "efs"))
            if (fs::file_size(phone_root / "efs" / name) > 64 * 1024) return true;
        return false;
    };
    const result cut = lumo({"put", "big.bin", "/efs/settings.conf"}, killed);
    ASSERT_NE(cut.status, 0);
    EXPECT_FALSE(fs::exists(phone_root / "efs/settings.conf")) << "a cut-off upload has no name of its own";
    ASSERT_EQ(temporaries_in(phone_root / "efs").size(), 1u);

    // Temporaries that belong to other names stay.
    test::write_local(phone_root / "efs/.oth~lumo12ab", pattern(10, 6));
    test::write_local(phone_root / "efs/.set~lumozzzz", pattern(10, 7));
    const result again = lumo({"put", "big.bin", "/efs/settings.conf"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(test::read_local(phone_root / "efs/settings.conf"), data);
    auto left = temporaries_in(phone_root / "efs");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".oth~lumo12ab", ".set~lumozzzz"}));
}

TEST_F(WholeFiles, APhoneGoneAfterTheOldFileMadeWayIsExit3AndNamesWhereTheDataIs) {
    // A phone that will not rename onto a file: the old one is removed to make way, and
    // the phone stops answering before the second rename.
    test::write_local(work / "new.cfg", pattern(3000, 11));
    test::write_local(phone_root / "efs/old.cfg", pattern(100, 12));
    sim->set_rename_keeps_existing(true);
    auto renames = std::make_shared<std::atomic<int>>(0);
    sim->set_reply_hook([renames](const sim::request_info& r) -> std::optional<bytes> {
        if (r.sub_command == efs_rename && ++*renames == 2) return bytes{};  // no answer
        return std::nullopt;
    });
    const result r = lumo({"put", "new.cfg", "/efs/old.cfg"});
    EXPECT_EQ(r.status, 3) << r.err;
    const std::vector<std::string> left = temporaries_in(phone_root / "efs");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(contains(r.err, "the old file was removed and the new data is in /efs/" + left[0])) << r.err;
    EXPECT_EQ(test::read_local(phone_root / "efs" / left[0]), pattern(3000, 11));
    EXPECT_FALSE(fs::exists(phone_root / "efs/old.cfg"));
}

TEST_F(WholeFiles, ALocalFileAtItsSizeLimitIsAFailedWriteNotAKilledCopy) {
    test::write_local(phone_root / "efs/big.bin", pattern(200 * 1024, 8));
    test::write_local(work / "big.bin", pattern(10, 9));
    // ulimit -f counts 1024-byte blocks: 50 KiB, far below the file.
    test::cli_setup limited;
    limited.program = "/bin/bash";
    const result r = test::run_cli({"-c", "ulimit -f 50; exec \"$0\" \"$@\"", LUMO_EFS_PATH, "--port",
                                    sim->slave_path(), "get", "/efs/big.bin", "big.bin"},
                                   work, limited);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "cannot write big.bin: File too large")) << r.err;
    EXPECT_EQ(test::read_local(work / "big.bin"), pattern(10, 9)) << "the old file is as it was";
}

TEST_F(WholeFiles, CtrlCWhileAPipeWaitsForItsReaderEndsAsAnInterruption) {
    test::write_local(phone_root / "efs/a.bin", pattern(100, 10));
    ASSERT_EQ(::mkfifo((work / "pipe").c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    test::cli_setup interrupted;
    interrupted.signal = SIGINT;
    interrupted.when = [&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(500); };
    interrupted.timeout_seconds = 20;
    const result r = lumo({"get", "/efs/a.bin", "pipe"}, interrupted);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_TRUE(contains(r.err, "lumo-efs: interrupted: copy of /efs/a.bin to pipe stopped")) << r.err;
}

}  // namespace
}  // namespace lumo
