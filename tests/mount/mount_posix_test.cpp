// What programs may take for granted of any POSIX folder, through a real mount: an
// open file that is removed lives on until its last close, each call gets the answer
// to its own request from a phone that repeats its replies, and the phone's limit on
// open files is not passed off as the caller's.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "efs/efs_errors.h"
#include "efs/efs_request.h"
#include "folder_names.h"
#include "mounted_fixture.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::Mounted;
using test::pattern;

// Closes a descriptor when it goes.
struct descriptor {
    int fd;
    explicit descriptor(int opened) : fd(opened) {}
    ~descriptor() {
        if (fd >= 0) ::close(fd);
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    int close_now() {
        const int rc = ::close(fd);
        fd = -1;
        return rc;
    }
};

// The names in a folder once the kernel has passed on a close: it releases a file
// after close(2) has returned, so the names are looked at until they are `expected`,
// for a few seconds at most.
std::vector<std::string> names_after_release(const fs::path& folder, const std::vector<std::string>& expected) {
    std::vector<std::string> names = test::names_in(folder);
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         names != expected && std::chrono::steady_clock::now() < until; names = test::names_in(folder))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return names;
}

std::vector<std::uint8_t> read_at(int fd, std::size_t size, off_t offset) {
    std::vector<std::uint8_t> data(size);
    const ssize_t got = ::pread(fd, data.data(), size, offset);
    data.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return data;
}

// A temporary file as tempfile.TemporaryFile makes it: created, removed at once, then
// written, read back, fstat'ed and synced through its descriptor alone.
TEST_F(Mounted, AnOpenFileThatIsRemovedWorksUntilItsLastClose) {
    const fs::path path = phone->mounted("scratch");
    descriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
    ASSERT_GE(file.fd, 0) << std::strerror(errno);
    ASSERT_EQ(::unlink(path.c_str()), 0) << std::strerror(errno);
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "the name is gone at once";

    const std::vector<std::uint8_t> data = pattern(3000, 7);
    ASSERT_EQ(::pwrite(file.fd, data.data(), data.size(), 0), static_cast<ssize_t>(data.size())) << std::strerror(errno);
    struct stat st {};
    ASSERT_EQ(::fstat(file.fd, &st), 0) << std::strerror(errno);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 3000);
    EXPECT_EQ(::fsync(file.fd), 0) << std::strerror(errno);
    EXPECT_EQ(read_at(file.fd, 5000, 0), data);
    // A second name made now is a file of its own.
    test::write_local(phone->phone("scratch"), pattern(10, 8));
    EXPECT_EQ(read_at(file.fd, 5000, 0), data);
    EXPECT_EQ(file.close_now(), 0) << std::strerror(errno);

    // Nothing of the removed file is left on the phone.
    EXPECT_EQ(names_after_release(phone->phone_root(), {"scratch"}), std::vector<std::string>{"scratch"});
    EXPECT_EQ(test::read_local(phone->phone("scratch")), pattern(10, 8));
}

// A file a reader holds open is removed by another program: the reader reads on.
TEST_F(Mounted, AFileRemovedByAnotherProgramIsStillReadThroughItsOpenDescriptor) {
    test::write_local(phone->phone("kept"), pattern(2500, 9));
    descriptor reader(::open(phone->mounted("kept").c_str(), O_RDONLY));
    ASSERT_GE(reader.fd, 0) << std::strerror(errno);
    const test::program_result removed = run({"rm", phone->mounted("kept").string()});
    ASSERT_EQ(removed.status, 0) << test::said(removed);
    EXPECT_EQ(read_at(reader.fd, 4096, 0), pattern(2500, 9));
    struct stat st {};
    EXPECT_EQ(::fstat(reader.fd, &st), 0) << std::strerror(errno);
    EXPECT_EQ(st.st_size, 2500);
    EXPECT_EQ(reader.close_now(), 0) << std::strerror(errno);
    EXPECT_TRUE(names_after_release(phone->phone_root(), {}).empty());
}

// Nothing is kept between calls, so each look is a request of its own.
class RepeatingPhoneMount : public Mounted {
protected:
    std::vector<std::string> mount_args() override { return {"--attr-timeout", "0", "--dir-timeout", "0"}; }
    void prepare_phone() override {
        fs::create_directories(phone->phone("d"));
        test::write_local(phone->phone("f"), pattern(6));
        test::write_local(phone->phone("d/g"), pattern(300));
    }
};

TEST_F(RepeatingPhoneMount, EachLookGetsItsOwnAnswer) {
    phone->sim().set_repeated_replies(true);
    struct look {
        const char* name;
        fs::file_type type;
        std::uintmax_t size;
    };
    const look looks[] = {
        {"f", fs::file_type::regular, 6},   {"d", fs::file_type::directory, 0}, {"missing", fs::file_type::not_found, 0},
        {"f", fs::file_type::regular, 6},   {"d/g", fs::file_type::regular, 300}, {"", fs::file_type::directory, 0},
        {"d/missing", fs::file_type::not_found, 0}, {"f", fs::file_type::regular, 6},
    };
    for (int round = 0; round < 2; ++round) {
        for (const look& l : looks) {
            SCOPED_TRACE(l.name);
            std::error_code error;
            const fs::file_status status = fs::symlink_status(phone->mounted(l.name), error);
            EXPECT_EQ(status.type(), l.type) << error.message();
            if (l.type == fs::file_type::regular) {
                EXPECT_EQ(fs::file_size(phone->mounted(l.name)), l.size);
            }
        }
    }
    EXPECT_EQ(test::names_in(phone->mountpoint()), (std::vector<std::string>{"d", "f"}));
}

// The phone's error 24 is its own limit: the caller gets ENFILE ("in system"), and the
// mount says whose limit it is, once until an open works again.
TEST_F(Mounted, ThePhonesLimitOnOpenFilesIsSaidToBeThePhones) {
    test::write_local(phone->phone("f"), pattern(10));
    phone->sim().set_error(efs_open, efs_emfile);
    for (int attempt = 0; attempt < 3; ++attempt) {
        errno = 0;
        descriptor refused(::open(phone->mounted("f").c_str(), O_RDONLY));
        EXPECT_LT(refused.fd, 0);
        EXPECT_EQ(errno, ENFILE) << std::strerror(errno);
    }
    const std::string words =
        "lumo-efs: warning: cannot open /f: the phone cannot open more files at once (error 24): the limit is the "
        "phone's, not this PC's; 0 files are open through the mount\n";
    std::string said = phone->server()->err();
    EXPECT_NE(said.find(words), std::string::npos) << said;
    EXPECT_EQ(said.find(words), said.rfind(words)) << "one warning for the lot";

    phone->sim().set_error(efs_open, std::nullopt);
    { descriptor works(::open(phone->mounted("f").c_str(), O_RDONLY)); EXPECT_GE(works.fd, 0); }
    phone->sim().set_error(efs_open, efs_emfile);
    descriptor again(::open(phone->mounted("f").c_str(), O_RDONLY));
    EXPECT_LT(again.fd, 0);
    said = phone->server()->err();
    EXPECT_NE(said.rfind(words), said.find(words)) << "a new warning once it happens again: " << said;
}

}  // namespace
}  // namespace lumo
