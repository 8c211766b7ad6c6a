// Whole-file transfers chunk by chunk in both directions, with their progress messages.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "efs/efs_errors.h"
#include "efs/efs_mgr.h"
#include "efs/efs_request.h"
#include "folder_names.h"
#include "recording_window.h"
#include "sim_phone.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::recording_window;
using test::sim_phone;

// gtest builds a new fixture for each test, so the phone, the window and the scratch folder start
// empty, while mgr only refers to what instance() returns. Members are built in the order written:
// the simulated phone exists before the manager is fetched.
class Transfers : public ::testing::Test {
protected:
    // Offsets of the read (sub-command 4: offset at 16) or write (5: offset at 12)
    // requests the phone received.
    std::vector<std::uint32_t> offsets_of(int subcommand, std::size_t at) {
        std::vector<std::uint32_t> out;
        // Byte 6 holds the sub-command and the offset is little-endian: bytes 00 04 00 00 give
        // 1024. The top byte is widened before its shift, since an int would shift into its sign
        // bit.
        for (const auto& f : phone.sim().requests())
            if (f[6] == subcommand) out.push_back(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | std::uint32_t(f[at + 3]) << 24);
        return out;
    }
    std::vector<std::size_t> write_lengths() {
        std::vector<std::size_t> out;
        // A write request has 17 bytes besides its data, so a frame of 469 bytes carried a chunk
        // of 452.
        for (const auto& f : phone.sim().requests())
            if (f[6] == efs_write) out.push_back(f.size() - 17);
        return out;
    }

    sim_phone phone;
    efs_mgr& mgr = *efs_mgr::instance();
    recording_window window;
    test::scratch_dir local;
};

// What one file size must cause in both directions. The step lists differ: a copy to the PC
// reports only full chunks, a copy to the phone reports the running total after every chunk, the
// short last one too.
struct copy_case {
    std::size_t size;
    std::vector<std::uint32_t> read_offsets;
    std::vector<wparam_t> pc_steps;
    std::vector<std::size_t> write_lengths;
    std::vector<wparam_t> phone_steps;
};

// A full chunk does not tell whether the file has ended, so 1024 bytes take a second read at 1024
// that finds nothing. With 2500 bytes the third read returns 452; being short, it ends the copy
// without a read at 2500. An empty file still costs one read but no write.
const copy_case copy_cases[] = {
    {0, {0}, {}, {}, {}},
    {1024, {0, 1024}, {1024}, {1024}, {1024}},
    {2500, {0, 1024, 2048}, {1024, 2048}, {1024, 1024, 452}, {1024, 2048, 2500}},
};

TEST_F(Transfers, CopyToPcReadsChunkByChunkAndReportsFullChunks) {
    for (const copy_case& c : copy_cases) {
        SCOPED_TRACE(c.size);
        auto data = test::pattern(c.size, 7);
        phone.write_file("/src", data);
        std::int32_t fd = -1;
        ASSERT_TRUE(mgr.open_file("/src", 0, 0, fd));
        phone.sim().clear_requests();
        // A new window for each case, because steps recorded in the fixture's window would add up
        // over the loop.
        recording_window progress;
        ASSERT_TRUE(mgr.copy_to_pc(fd, (local / "dst").c_str(), &progress));
        mgr.close_file(fd);
        EXPECT_EQ(test::read_local(local / "dst"), data);
        EXPECT_EQ(offsets_of(efs_read, 16), c.read_offsets);
        EXPECT_EQ(progress.params_of(WM_EFS_PROGRESS_STEP), c.pc_steps);
    }
    // Every case copied to the same name, so a second entry here could only be a leftover.
    EXPECT_EQ(test::names_in(local.path()), std::vector<std::string>{"dst"}) << "no temporary file is left behind";
}

TEST_F(Transfers, LongCopiesArriveByteForByteBothWays) {
    // Long copies go through the PC's disk in pieces of many chunks: a piece that
    // ends exactly at the end of the file, and a short last piece.
    for (std::size_t size : {std::size_t{64 * 1024}, std::size_t{2 * 64 * 1024 + 300}}) {
        SCOPED_TRACE(size);
        auto data = test::pattern(size, 3);
        phone.write_file("/long", data);
        std::int32_t fd = -1;
        ASSERT_TRUE(mgr.open_file("/long", 0, 0, fd));
        // A null window is allowed: the copy runs without progress messages.
        ASSERT_TRUE(mgr.copy_to_pc(fd, (local / "long").c_str(), nullptr));
        mgr.close_file(fd);
        EXPECT_EQ(test::read_local(local / "long"), data);

        auto upload = test::pattern(size, 5);
        test::write_local(local / "up", upload);
        ASSERT_TRUE(mgr.open_file("/up", efs_open_write_create_truncate, efs_new_file_mode, fd));
        // Without this the second size would also count the writes of the first.
        phone.sim().clear_requests();
        ASSERT_TRUE(mgr.copy_to_phone((local / "up").c_str(), fd, nullptr));
        mgr.close_file(fd);
        EXPECT_EQ(phone.read_file("/up"), upload);
        // 64 KiB makes 64 full chunks and no remainder; 131372 bytes make 128 full chunks and one
        // of 300.
        std::vector<std::size_t> lengths(size / 1024, 1024);
        if (size % 1024) lengths.push_back(size % 1024);
        EXPECT_EQ(write_lengths(), lengths);
    }
}

TEST_F(Transfers, CopyToPhoneWritesEveryChunkAndReportsEach) {
    for (const copy_case& c : copy_cases) {
        SCOPED_TRACE(c.size);
        auto data = test::pattern(c.size, 9);
        test::write_local(local / "src", data);
        std::int32_t fd = -1;
        ASSERT_TRUE(mgr.open_file("/dst", efs_open_write_create_truncate, efs_new_file_mode, fd));
        phone.sim().clear_requests();
        recording_window progress;
        ASSERT_TRUE(mgr.copy_to_phone((local / "src").c_str(), fd, &progress));
        mgr.close_file(fd);
        EXPECT_EQ(phone.read_file("/dst"), data);
        EXPECT_EQ(write_lengths(), c.write_lengths);
        std::vector<std::uint32_t> expected_offsets;
        // Only the last chunk may be short, so write i starts at 1024 * i: 0, 1024 and 2048 for
        // 2500 bytes.
        for (std::size_t i = 0; i < c.write_lengths.size(); ++i) expected_offsets.push_back(1024 * i);
        EXPECT_EQ(offsets_of(efs_write, 12), expected_offsets);
        EXPECT_EQ(progress.params_of(WM_EFS_PROGRESS_STEP), c.phone_steps);
    }
}

TEST_F(Transfers, CopyToPcReplacesAnExistingFile) {
    phone.write_file("/src", {1, 2, 3});
    // Longer than the new contents, so that old bytes left after the first three would show.
    test::write_local(local / "dst", test::pattern(5000));
    std::int32_t fd = -1;
    ASSERT_TRUE(mgr.open_file("/src", 0, 0, fd));
    ASSERT_TRUE(mgr.copy_to_pc(fd, (local / "dst").c_str(), &window));
    EXPECT_EQ(test::read_local(local / "dst"), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(Transfers, PhoneFallingSilentMidCopyKeepsTheOldLocalFile) {
    auto old_contents = test::pattern(700, 3);
    test::write_local(local / "dst", old_contents);
    phone.write_file("/big", test::pattern(10 * 1024));
    std::int32_t fd = -1;
    ASSERT_TRUE(mgr.open_file("/big", 0, 0, fd));
    // Set after the open, so that the three replies all go to reads; the file would need ten for
    // its data alone.
    phone.sim().set_silent_after(3);  // three chunks, then nothing
    EXPECT_FALSE(mgr.copy_to_pc(fd, (local / "dst").c_str(), &window));
    EXPECT_EQ(mgr.last_failure(), efs_mgr::failure::no_reply);
    EXPECT_EQ(test::read_local(local / "dst"), old_contents);
    EXPECT_EQ(test::names_in(local.path()), std::vector<std::string>{"dst"});
    EXPECT_EQ(window.params_of(WM_EFS_PROGRESS_STEP), (std::vector<wparam_t>{1024, 2048, 3072}));
}

TEST_F(Transfers, CopyToPcIntoAMissingFolderReadsNothing) {
    phone.write_file("/src", {1});
    std::int32_t fd = -1;
    ASSERT_TRUE(mgr.open_file("/src", 0, 0, fd));
    phone.sim().clear_requests();
    EXPECT_FALSE(mgr.copy_to_pc(fd, (local / "no-such-folder" / "dst").c_str(), &window));
    EXPECT_EQ(mgr.last_failure(), efs_mgr::failure::local_error);
    EXPECT_EQ(mgr.last_local_errno(), ENOENT);
    // The open's request was cleared above, so an empty list means the local error came before the
    // first read.
    EXPECT_TRUE(phone.sim().requests().empty());
}

TEST_F(Transfers, CopyToPhoneOfAMissingLocalFileSendsNothing) {
    phone.sim().clear_requests();
    // The phone never gave out descriptor 1 here; that does not matter, as the copy fails before
    // it sends anything.
    EXPECT_FALSE(mgr.copy_to_phone((local / "absent").c_str(), 1, &window));
    EXPECT_TRUE(phone.sim().requests().empty());
    EXPECT_TRUE(window.messages().empty());
}

// The fds of this process that are pty masters (/dev/ptmx).
std::set<int> open_pty_masters() {
    std::set<int> fds;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // A descriptor can close while the folder is being listed; its link then reads as an empty
        // path and is skipped.
        if (fs::read_symlink(e.path(), ec) == "/dev/ptmx") fds.insert(std::stoi(e.path().filename()));
    }
    return fds;
}

// The other side of a pty master that this process opened: it unlocks and opens the
// slave, and closing it makes the master's next read fail.
class pty_slave_of {
public:
    // If a step fails, fd_ stays -1 and is_open() tells the caller. O_NOCTTY keeps the slave from
    // becoming the test's controlling terminal.
    explicit pty_slave_of(int master) {
        int unlock = 0;
        unsigned number = 0;
        if (::ioctl(master, TIOCSPTLCK, &unlock) != 0 || ::ioctl(master, TIOCGPTN, &number) != 0) return;
        fd_ = ::open(("/dev/pts/" + std::to_string(number)).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        // Raw mode keeps the terminal layer from altering the data, such as turning 0x0A into 0x0D
        // 0x0A.
        termios raw{};
        if (fd_ >= 0 && ::tcgetattr(fd_, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(fd_, TCSANOW, &raw);
        }
    }
    ~pty_slave_of() { close(); }
    // The descriptor blocks, so a large write waits while the copy drains the other side. A
    // partial write counts as failure.
    bool write(const std::vector<std::uint8_t>& data) {
        return fd_ >= 0 && ::write(fd_, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    }
    // Resetting fd_ makes the destructor harmless after an explicit close; the number may by then
    // belong to another file.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool is_open() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

TEST_F(Transfers, LocalReadErrorInTheMiddleOfACopyToPhoneFailsIt) {
    // The local file is a device that gives 64 KiB and then fails: the master side of
    // a pseudo-terminal, whose other side sends that much and closes.
    std::int32_t fd = -1;
    ASSERT_TRUE(mgr.open_file("/dst", efs_open_write_create_truncate, efs_new_file_mode, fd));
    // Taken before the thread starts, so that a master missing from this set is the copy's.
    const std::set<int> before = open_pty_masters();
    // Both start at the values the test must not end with, so a copy that never stored its result
    // cannot pass.
    std::atomic<bool> copied{true};
    std::atomic<efs_mgr::failure> why{efs_mgr::failure::none};
    std::thread copy([&] {
        copied = mgr.copy_to_phone("/dev/ptmx", fd, &window);
        why = mgr.last_failure();
    });

    // Find the master the copy opened and play its other side.
    int master = -1;
    // Waits at most about 10 seconds (2000 tries of 5 ms).
    for (int tries = 0; tries < 2000 && master < 0; ++tries) {
        for (int candidate : open_pty_masters())
            if (!before.count(candidate)) master = candidate;
        if (master < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // FAIL() returns from the test, and destroying a thread neither joined nor detached would end
    // the whole process.
    if (master < 0) {
        copy.detach();  // it cannot be woken without its master
        FAIL() << "the copy never opened its source";
    }
    pty_slave_of slave(master);
    if (!slave.is_open()) {
        copy.detach();
        FAIL() << "cannot open the other side of the copy's source";
    }
    const auto data = test::pattern(64 * 1024, 13);
    // Counted before the data is written, so a request sent while write() is still running is
    // included.
    const std::uint64_t requests_before = phone.sim().request_count();
    EXPECT_TRUE(slave.write(data));
    EXPECT_TRUE(phone.sim().wait_for_requests(requests_before + 1, std::chrono::seconds(10)))
        << "the first block is on its way to the phone";
    slave.close();  // the next local read fails (EIO)
    // The results, the window and the phone's file are final only after the join, and the copy
    // uses fd until then.
    copy.join();
    mgr.close_file(fd);

    EXPECT_FALSE(copied);
    EXPECT_EQ(why, efs_mgr::failure::local_error);
    EXPECT_EQ(phone.read_file("/dst"), data) << "what was read before the error reached the phone";
    const auto steps = window.params_of(WM_EFS_PROGRESS_STEP);
    // 64 KiB is 64 chunks. The assertion also guards back() against an empty list.
    ASSERT_EQ(steps.size(), 64u);
    EXPECT_EQ(steps.back(), 64u * 1024);
}

TEST_F(Transfers, RefusedWriteEndsTheCopyToPhone) {
    test::write_local(local / "src", test::pattern(3000));
    std::int32_t fd = -1;
    ASSERT_TRUE(mgr.open_file("/dst", efs_open_write_create_truncate, efs_new_file_mode, fd));
    // Set after the open and for writes only, so the first of three chunks is refused and no step
    // is reported.
    phone.sim().set_error(efs_write, efs_enospc);
    EXPECT_FALSE(mgr.copy_to_phone((local / "src").c_str(), fd, &window));
    EXPECT_EQ(mgr.last_error, efs_enospc);
    EXPECT_TRUE(window.params_of(WM_EFS_PROGRESS_STEP).empty());
}

}  // namespace
}  // namespace lumo
