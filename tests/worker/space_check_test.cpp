// The checks on_put_file makes before it touches the phone, called directly.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "worker/request_handlers.h"
#include "worker_fixture.h"

namespace lumo::test {
namespace {


const char* const destination = "/efs/data/dest.bin";
const bytes old_contents = {'o', 'l', 'd'};

// A copy with this request either ran whole (begin, a step per chunk, end) or was
// refused before anything but the look at the destination and the totals query
// reached the phone.
class put_checks : public phone_test {
protected:
    void SetUp() override {
        phone_test::SetUp();
        write_file(host(destination), old_contents);
    }

    void put(const std::string& local_path) {
        phone->clear_requests();
        on_put_file(
            efs_put_request{.phone_path = destination, .local_path = local_path, .notify_window = &window});
    }

    void expect_refused(const std::string& text, const std::vector<int>& wire) {
        EXPECT_EQ(box.texts(), std::vector<std::string>{text});
        EXPECT_TRUE(window.messages().empty());
        EXPECT_EQ(sub_commands(), wire);
        EXPECT_EQ(read_file(host(destination)), old_contents);
    }

    void expect_copied(const bytes& data) {
        EXPECT_TRUE(box.texts().empty());
        std::vector<window_message> expected = {posted(WM_EFS_PROGRESS_BEGIN, data.size())};
        for (std::size_t done = 1024; done < data.size() + 1024; done += 1024)
            expected.push_back(posted(WM_EFS_PROGRESS_STEP, std::min(done, data.size())));
        expected.push_back(posted(WM_EFS_PROGRESS_END));
        EXPECT_EQ(window.messages(), expected);
        EXPECT_EQ(read_file(host(destination)), data);
    }
};

struct space_case {
    const char* name;
    std::uint32_t block_size;
    std::uint32_t avail_blocks;
    bool totals_fail;
    std::size_t file_size;
    bool accepted;
};

void PrintTo(const space_case& c, std::ostream* out) { *out << c.name; }

class space_check : public put_checks, public ::testing::WithParamInterface<space_case> {};

TEST_P(space_check, ComparesTheFileWithTheFreeBytes) {
    const auto& c = GetParam();
    sim::sim_options options;
    options.block_size = c.block_size;
    options.avail_blocks = c.avail_blocks;
    start_phone(options);
    write_file(host(destination), old_contents);
    if (c.totals_fail) phone->set_error(efs_statfs, efs_eio);
    const bytes data = pattern(c.file_size);
    write_file("source.bin", data);

    put("source.bin");

    if (c.accepted)
        expect_copied(data);
    else if (c.totals_fail)
        // The fixed text, and why below it.
        expect_refused("Disk space not sufficient\nthe free space of /efs/data/ could not be read: Input/output "
                       "error (error 5)",
                       {efs_lstat, efs_statfs});
    else
        expect_refused("Disk space not sufficient", {efs_lstat, efs_statfs});
}

INSTANTIATE_TEST_SUITE_P(
    worker, space_check,
    ::testing::Values(space_case{"exactly_the_free_bytes", 512, 4, false, 2048, true},
                      space_case{"one_byte_more", 512, 4, false, 2049, false},
                      space_case{"totals_failed_nonempty_file", 512, 4, true, 1, false},
                      space_case{"totals_failed_empty_file", 512, 4, true, 0, true},
                      // 65536 * 65537 bytes free: a 32-bit product would wrap to 65536.
                      space_case{"free_space_above_4_GiB", 65536, 65537, false, 70000, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(put_checks, AFileAbove4GiBIsMeasuredWhole) {
    // A sparse file of 4 GiB + 10 bytes: its low 32 bits alone (10) would pass.
    const int fd = ::open("huge.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const bool sized = ::ftruncate(fd, (off_t{1} << 32) + 10) == 0;
    ::close(fd);
    if (!sized) GTEST_SKIP() << "this file system has no sparse files of that size";
    // Should the check ever let it through, the open fails instead of streaming 4 GiB.
    phone->set_error(efs_open, efs_eacces);

    put("huge.bin");

    expect_refused("Disk space not sufficient", {efs_lstat, efs_statfs});
    ::unlink("huge.bin");
}

TEST_F(put_checks, AnUnreadableSourceLeavesThePhoneAlone) {
    // A pipe is no file to copy: reading it would wait for a writer for ever.
    ::unlink("pipe");
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    const std::pair<std::string, std::string> cases[] = {
        {"no_such_file.bin", "cannot read no_such_file.bin: No such file or directory"},
        {".", "cannot read .: not a regular file"},
        {"pipe", "cannot read pipe: not a regular file"},
    };
    for (const auto& [source, reason] : cases) {
        SCOPED_TRACE(source);
        recording_box fresh;
        set_user_host(&fresh);
        const auto before = phone->request_count();

        on_put_file(efs_put_request{.phone_path = destination, .local_path = source, .notify_window = &window});

        EXPECT_EQ(fresh.texts(), std::vector<std::string>{reason});
        EXPECT_EQ(phone->request_count(), before);
        EXPECT_TRUE(window.messages().empty());
        EXPECT_EQ(read_file(host(destination)), old_contents);
        set_user_host(&box);
    }
}

TEST_F(put_checks, WithNobodyToShowTheRefusalTheCopyStillStops) {
    set_user_host(nullptr);
    phone->set_error(efs_statfs, efs_eio);
    write_file("source.bin", pattern(10));
    put("source.bin");
    EXPECT_TRUE(window.messages().empty());
    EXPECT_EQ(sub_commands(), (std::vector<int>{efs_lstat, efs_statfs}));
    EXPECT_EQ(read_file(host(destination)), old_contents);
}

}  // namespace
}  // namespace lumo::test
