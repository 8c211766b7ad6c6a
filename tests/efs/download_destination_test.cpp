// Downloads from the simulated phone into every kind of local destination: what the
// destination holds afterwards, with which mode and owner, whether links stay links,
// and that nothing else in its folder changed.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "efs/efs_mgr.h"
#include "sim_phone.h"
#include "transport/trace_log.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

// The user an unprivileged download runs as when the tests run as root.
constexpr uid_t unprivileged_id = 65534;
// The file size limit that plays a full disk.
constexpr rlim_t full_disk_limit = 100 * 1024;

// A file's contents in short: its size and a hash.
std::string contents_summary(const std::vector<std::uint8_t>& data) {
    return std::to_string(data.size()) + " bytes #" +
           std::to_string(std::hash<std::string>{}(std::string(data.begin(), data.end())));
}

// Everything a folder holds, symbolic links not followed: relative path to a
// description of kind, permission bits, owner and contents.
std::map<std::string, std::string> folder_state(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        std::string description;
        char owner[64];
        std::snprintf(owner, sizeof owner, "%04o %u:%u ", static_cast<unsigned>(st.st_mode & 07777),
                      static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid));
        if (S_ISLNK(st.st_mode)) {
            description = "link to " + fs::read_symlink(entry.path()).string();
        } else if (S_ISDIR(st.st_mode)) {
            description = std::string("folder ") + owner;
        } else {
            description = std::string("file ") + owner + contents_summary(test::read_local(entry.path()));
        }
        out[entry.path().lexically_relative(root).string()] = description;
    }
    return out;
}

std::string file_state(mode_t mode, uid_t uid, gid_t gid, const std::vector<std::uint8_t>& data) {
    char owner[64];
    std::snprintf(owner, sizeof owner, "%04o %u:%u ", static_cast<unsigned>(mode), static_cast<unsigned>(uid),
                  static_cast<unsigned>(gid));
    return std::string("file ") + owner + contents_summary(data);
}

mode_t current_umask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

enum class runner {
    here,          // in this process
    unprivileged,  // in a child without root rights
    size_limited,  // in a child whose files cannot grow past full_disk_limit
};

struct destination_case {
    const char* name;
    // Fills the case's folder and returns the destination given to the download,
    // relative to the folder. `user` owns files of another user (when the tests run
    // as root) and is who an unprivileged download runs as.
    std::function<std::string(const fs::path& dir, uid_t user)> prepare;
    // The file that receives the download, relative to the folder; nullptr when the
    // download must fail and change nothing.
    const char* receiver;
    mode_t mode;  // the permission bits of a replaced receiver afterwards
    runner run = runner::here;
    int error = 0;          // the local errno of a failed download
    bool in_place = false;  // the receiver keeps its inode (it was written, not replaced)
};

void old_file(const fs::path& path, mode_t mode, uid_t owner = static_cast<uid_t>(-1)) {
    fs::create_directories(path.parent_path());
    test::write_local(path, {'o', 'l', 'd'});
    ::chmod(path.c_str(), mode);
    if (owner != static_cast<uid_t>(-1) && ::geteuid() == 0) {
        [[maybe_unused]] int ignored = ::chown(path.c_str(), owner, owner);
    }
}

const std::string long_name(250, 'n');
const std::string longest_name(255, 'm');

const destination_case destination_cases[] = {
    {"plain file",
     [](const fs::path& d, uid_t) {
         old_file(d / "dest", 0644);
         old_file(d / "neighbour", 0644);
         return "dest";
     },
     "dest", 0644},
    {"symlink",
     [](const fs::path& d, uid_t) {
         old_file(d / "sub/real", 0640);
         fs::create_symlink("sub/real", d / "link");
         return "link";
     },
     "sub/real", 0640},
    {"chain of symlinks to another folder",
     [](const fs::path& d, uid_t) {
         old_file(d / "a/real", 0644);
         fs::create_directories(d / "b");
         fs::create_symlink("../a/real", d / "b/inner");
         fs::create_symlink(d / "b/inner", d / "outer");
         return "outer";
     },
     "a/real", 0644},
    {"dangling symlink",
     [](const fs::path& d, uid_t) {
         fs::create_directories(d / "sub");
         fs::create_symlink("sub/new", d / "link");
         return "link";
     },
     "sub/new", 0},
    {"0600 file of another user",
     [](const fs::path& d, uid_t user) {
         old_file(d / "secret", 0600, user);
         return "secret";
     },
     "secret", 0600},
    {"new 250-character name",
     [](const fs::path&, uid_t) { return long_name; }, long_name.c_str(), 0},
    {"existing name at the 255-character limit",
     [](const fs::path& d, uid_t) {
         old_file(d / longest_name, 0644);
         return longest_name;
     },
     longest_name.c_str(), 0644},
    {"hard-linked file (the twin keeps the old data)",
     [](const fs::path& d, uid_t) {
         old_file(d / "dest", 0644);
         fs::create_hard_link(d / "dest", d / "twin");
         return "dest";
     },
     "dest", 0644},
    {"folder", [](const fs::path& d, uid_t) {
         fs::create_directories(d / "folder");
         return "folder";
     },
     nullptr, 0, runner::here, EISDIR},
    {"writable file in a read-only folder",
     [](const fs::path& d, uid_t user) {
         old_file(d / "ro/dest", 0644, user);
         ::chmod((d / "ro").c_str(), 0555);
         return "ro/dest";
     },
     "ro/dest", 0644, runner::unprivileged, 0, true},
    {"read-only file",
     [](const fs::path& d, uid_t user) {
         old_file(d / "dest", 0444, user);
         return "dest";
     },
     nullptr, 0, runner::unprivileged, EACCES},
    {"full disk",
     [](const fs::path& d, uid_t) {
         old_file(d / "dest", 0644);
         return "dest";
     },
     nullptr, 0, runner::size_limited, EFBIG},
};

struct download_outcome {
    bool copied = false;
    efs_mgr::failure failure = efs_mgr::failure::none;
    int local_errno = 0;
    bool skipped = false;
    char skip_reason[160] = "";
};

download_outcome download(std::int32_t fd, const std::string& destination) {
    efs_mgr& mgr = *efs_mgr::instance();
    download_outcome out;
    out.copied = mgr.copy_to_pc(fd, destination.c_str(), nullptr);
    out.failure = mgr.last_failure();
    out.local_errno = mgr.last_local_errno();
    return out;
}

// Runs the download in a forked child, as a user without root rights or with a file
// size limit. The simulated phone stays in this process and serves the child over
// the link the child inherits.
download_outcome download_in_child(runner how, std::int32_t fd, const std::string& destination,
                                   const fs::path& staging) {
    int channel[2];
    if (::pipe(channel) != 0) throw std::runtime_error("pipe failed");
    pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        trace_log_set_path("");  // the parent's log stays the parent's
        ::setenv("TMPDIR", staging.c_str(), 1);
        download_outcome out;
        if (how == runner::unprivileged && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(unprivileged_id) != 0 || ::setuid(unprivileged_id) != 0)) {
            out.skipped = true;
            std::snprintf(out.skip_reason, sizeof out.skip_reason, "cannot drop root rights: %s", std::strerror(errno));
        } else if (how == runner::unprivileged && ::geteuid() != 0 && ::access(staging.c_str(), W_OK) != 0) {
            out.skipped = true;
            std::snprintf(out.skip_reason, sizeof out.skip_reason, "no writable staging folder");
        } else {
            if (how == runner::size_limited) {
                std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
                rlimit limit{full_disk_limit, full_disk_limit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            out = download(fd, destination);
        }
        [[maybe_unused]] ssize_t ignored = ::write(channel[1], &out, sizeof out);
        ::_exit(0);
    }
    ::close(channel[1]);
    download_outcome out;
    ssize_t got = ::read(channel[0], &out, sizeof out);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (got != static_cast<ssize_t>(sizeof out)) throw std::runtime_error("the download's child process died");
    return out;
}

void PrintTo(const destination_case& c, std::ostream* out) { *out << c.name; }

class DownloadDestination : public ::testing::TestWithParam<destination_case> {};

TEST_P(DownloadDestination, ReceivesTheDataAndKeepsWhatItReplaces) {
    const destination_case& c = GetParam();
    test::sim_phone phone;
    test::scratch_dir scratch;
    efs_mgr& mgr = *efs_mgr::instance();
    const auto data = test::pattern(300 * 1024 + 17, 8);
    phone.write_file("/download", data);

    const bool root = ::geteuid() == 0;
    // Files that belong to someone else, or to the unprivileged child, are this user's.
    const uid_t user = root ? unprivileged_id : ::geteuid();
    const fs::path dir = scratch / "dest", staging = scratch / "staging";
    fs::create_directories(dir);
    fs::create_directories(staging);
    if (root) {
        // The unprivileged child must reach the folder and may write the staging folder.
        ::chmod(scratch.path().c_str(), 0755);
        [[maybe_unused]] int ignored = ::chown(staging.c_str(), user, user);
    }
    const std::string destination = (dir / c.prepare(dir, user)).string();
    const auto before = folder_state(dir);
    struct stat old {};
    const bool replaces = c.receiver && ::lstat((dir / c.receiver).c_str(), &old) == 0;

    std::int32_t fd = -1;
    ASSERT_TRUE(mgr.open_file("/download", 0, 0, fd));
    download_outcome out =
        c.run == runner::here ? download(fd, destination) : download_in_child(c.run, fd, destination, staging);
    mgr.close_file(fd);
    if (out.skipped) GTEST_SKIP() << out.skip_reason;

    auto expected = before;
    if (c.receiver) {
        EXPECT_TRUE(out.copied) << std::strerror(out.local_errno);
        struct stat now {};
        ::lstat((dir / c.receiver).c_str(), &now);
        // A replaced file keeps its owner and group; a new one is the downloader's.
        expected[c.receiver] = replaces ? file_state(c.mode, old.st_uid, old.st_gid, data)
                                        : file_state(0666 & ~current_umask(), ::geteuid(), now.st_gid, data);
        if (c.in_place) {
            EXPECT_EQ(now.st_ino, old.st_ino) << "written in place";
        }
    } else {
        EXPECT_FALSE(out.copied);
        EXPECT_EQ(out.failure, efs_mgr::failure::local_error);
        EXPECT_EQ(out.local_errno, c.error) << std::strerror(out.local_errno);
    }
    EXPECT_EQ(folder_state(dir), expected);
    EXPECT_TRUE(fs::is_empty(staging)) << "the staged copy is gone";
    ::chmod((dir / "ro").c_str(), 0755);  // so that the scratch folder can be removed
}

INSTANTIATE_TEST_SUITE_P(Kinds, DownloadDestination, ::testing::ValuesIn(destination_cases),
                         [](const ::testing::TestParamInfo<destination_case>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p && *p != '('; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

TEST(DownloadIntoAPipe, WritesIntoItAndLeavesItAPipe) {
    // A device or a pipe is written into, never renamed over.
    test::sim_phone phone;
    test::scratch_dir scratch;
    const auto data = test::pattern(200 * 1024 + 5, 9);
    phone.write_file("/download", data);
    const fs::path pipe = scratch / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path staging = scratch / "staging";
    fs::create_directories(staging);
    efs_mgr& mgr = *efs_mgr::instance();
    std::int32_t fd = -1;
    ASSERT_TRUE(mgr.open_file("/download", 0, 0, fd));

    std::vector<std::uint8_t> received;
    std::thread reader([&] { received = test::read_local(pipe); });
    ::setenv("TMPDIR", staging.c_str(), 1);
    const bool copied = mgr.copy_to_pc(fd, pipe.c_str(), nullptr);
    ::unsetenv("TMPDIR");
    if (!copied) ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));  // lets the reader finish
    reader.join();
    mgr.close_file(fd);

    EXPECT_TRUE(copied) << std::strerror(mgr.last_local_errno());
    EXPECT_EQ(received, data);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
    EXPECT_TRUE(fs::is_empty(staging));
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 2);
}

// A file written in place on a disk without room for the download: the room is
// reserved before the old file is touched, so it stays whole. Needs a small file
// system of its own (a tmpfs, which only root may mount) and a user without root
// rights (whom the read-only folder stops).
TEST(DownloadInPlace, ADiskWithoutRoomLeavesTheOldFileWhole) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    test::scratch_dir scratch;
    const fs::path small = scratch / "small", staging = scratch / "staging";
    fs::create_directories(small);
    fs::create_directories(staging);
    const std::string options = "size=64k,mode=0755";
    if (::mount("lumo-test", small.c_str(), "tmpfs", 0, options.c_str()) != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    struct unmount_at_end {
        fs::path at;
        ~unmount_at_end() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    ::chmod(scratch.path().c_str(), 0755);
    [[maybe_unused]] int ignored = ::chown(staging.c_str(), unprivileged_id, unprivileged_id);
    old_file(small / "ro/dest", 0644, unprivileged_id);
    ::chmod((small / "ro").c_str(), 0555);

    test::sim_phone phone;
    efs_mgr& mgr = *efs_mgr::instance();
    phone.write_file("/download", test::pattern(300 * 1024, 9));
    std::int32_t fd = -1;
    ASSERT_TRUE(mgr.open_file("/download", 0, 0, fd));
    const download_outcome out = download_in_child(runner::unprivileged, fd, (small / "ro/dest").string(), staging);
    mgr.close_file(fd);
    if (out.skipped) GTEST_SKIP() << out.skip_reason;

    EXPECT_FALSE(out.copied);
    EXPECT_EQ(out.failure, efs_mgr::failure::local_error);
    EXPECT_EQ(out.local_errno, ENOSPC) << std::strerror(out.local_errno);
    EXPECT_EQ(test::read_local(small / "ro/dest"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    EXPECT_TRUE(fs::is_empty(staging)) << "the staged copy is gone";
}

}  // namespace
}  // namespace lumo
