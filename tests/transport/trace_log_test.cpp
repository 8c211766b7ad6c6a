/*
 * Calls the trace log's free functions and compares the exact text that ends up in the log file,
 * on the console and on standard error. The fixture points the log at a test file, the tests write
 * records, and contents() or on_disk() reads the file back. Path, echo and rotation limit are
 * settings of the log itself and not of a test object, so a test that changes the echo or the
 * limit puts it back before it ends. The later tests put obstacles in the log's way, such as
 * links, folders, a blocked rename or a size limit, and expect one warning and no damage.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pty_peer.h"
#include "test_trace_log.h"
#include "transport/trace_log.h"

namespace lumo {
namespace {

// path_ is initialised from trace, and members are initialised in the order of their declaration,
// so it has to stay below it.
class TraceLog : public ::testing::Test {
protected:
    std::string contents() { return trace.text(); }
    test::test_trace_log trace{"trace-"};
    const std::string& path_ = trace.path();
};

// The function name and line appear for errors, infos and warnings; events and statuses drop both,
// which is why "ignored" must not show up in the text.
TEST_F(TraceLog, RecordsHaveTheirFormsAndAreEachFollowedByAnEmptyLine) {
    trace_log(log_error, "port_connect", 42, "Failed to open com port handle");
    trace_log(log_info, "rx_data", 7, "Received %d bytes", 12);
    trace_log(log_warning, "port_connect", 9, "Error setting com port timeouts");
    trace_log(log_event, "ignored", 1, "an event");
    trace_log(log_status, "ignored", 1, "a status");
    EXPECT_EQ(contents(),
              "ERROR: function: port_connect:42 Failed to open com port handle\n\n"
              "INFO: function: rx_data:7 Received 12 bytes\n\n"
              "WARNING: function: port_connect:9 Error setting com port timeouts\n\n"
              "EVENT: an event\n\n"
              "STATUS: a status\n\n");
}

// The valid record at the end shows that the bad levels on either side of the range did not stop
// the log.
TEST_F(TraceLog, UnknownLevelWritesNothingToTheFile) {
    trace_log(5, "f", 1, "never written");
    trace_log(-1, "f", 1, "never written");
    trace_log(log_info, "f", 1, "written");
    EXPECT_EQ(contents(), "INFO: function: f:1 written\n\n");
}

// Nothing reopens the log by hand: the record after the close has to do that itself, and must add
// to the file instead of truncating it.
TEST_F(TraceLog, FileIsAppendedToAcrossOpenings) {
    trace_log(log_event, "f", 1, "first run");
    trace_log_close();
    trace_log(log_event, "f", 1, "second run");
    EXPECT_EQ(contents(), "EVENT: first run\n\nEVENT: second run\n\n");
}

TEST_F(TraceLog, MacroNamesTheCallingFunctionAndLine) {
    // This line has to stay directly above the macro call, since the expected number is computed
    // as the next line. The expected function is TestBody because GoogleTest puts the body of a
    // TEST_F into a method of that name.
    int line = __LINE__ + 1;
    LUMO_LOG(log_info, "hello %s", "there");
    EXPECT_EQ(contents(), "INFO: function: TestBody:" + std::to_string(line) + " hello there\n\n");
}

// What the file holds on the disk now, without closing it.
std::string on_disk(const std::string& path) {
    // A second, independent stream sees just what the log has already handed to the system, not
    // what still waits in a buffer.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The error has to bring the info record before it to the disk as well, in the order in which they
// were written.
TEST_F(TraceLog, FailureRecordsAndFlushesReachTheDiskAtOnce) {
    trace_log(log_info, "tx_data", 1, "Transmitting %d bytes", 21);
    trace_log(log_error, "rx_data", 2, "Error occurred while reading from COM port");
    EXPECT_EQ(on_disk(path_),
              "INFO: function: tx_data:1 Transmitting 21 bytes\n\n"
              "ERROR: function: rx_data:2 Error occurred while reading from COM port\n\n");
    // An info record is not a failure, so the test counts on it being on the disk only after the
    // explicit flush.
    trace_log(log_info, "rx_data", 3, "Received %d bytes", 0);
    trace_log_flush();
    EXPECT_EQ(on_disk(path_).substr(on_disk(path_).find("ERROR")),
              "ERROR: function: rx_data:2 Error occurred while reading from COM port\n\n"
              "INFO: function: rx_data:3 Received 0 bytes\n\n");
    EXPECT_EQ(contents(), on_disk(path_));
}

// The log is wanted as long as one destination is left, be it the file or the time stamps on the
// console. Callers can ask first and save the work of preparing a record.
TEST_F(TraceLog, SaysWhenRecordsGoNowhereSoThatNoneIsPrepared) {
    EXPECT_TRUE(trace_log_wanted());
    trace_log_set_path("");
    EXPECT_FALSE(trace_log_wanted());
    trace_log_set_echo(timestamp_echo::to_stderr);
    EXPECT_TRUE(trace_log_wanted()) << "the console still gets its time stamps";
    trace_log_set_echo(timestamp_echo::none);

    // A log that cannot be opened takes nothing either, once it has been tried.
    const std::string folder = "log-folder-" + path_;
    std::filesystem::create_directory(folder);
    // A folder cannot be opened for writing, but the log finds that out when it first tries. Hence
    // one record is written before the question is asked, with standard error captured to keep the
    // warning out of the test output. Setting a usable path afterwards makes the log wanted again.
    trace_log_set_path(folder);
    ::testing::internal::CaptureStderr();
    trace_log(log_info, "f", 1, "dropped");
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(trace_log_wanted());
    trace_log_set_path(path_);
    EXPECT_TRUE(trace_log_wanted());
    std::filesystem::remove_all(folder);
}

// The writer's name is in every record twice, as the function and within the message. If two
// records were mixed, the names would differ or the pattern would not match.
TEST_F(TraceLog, RecordsFromTwoThreadsArriveWhole) {
    auto writer = [](const char* who) {
        for (int i = 0; i < 500; ++i) trace_log(log_info, who, i, "record %d from %s with some padding text", i, who);
    };
    std::thread a(writer, "alpha"), b(writer, "beta");
    a.join();
    b.join();
    std::string text = contents();
    std::regex record(R"(INFO: function: (alpha|beta):\d+ record \d+ from (alpha|beta) with some padding text\n\n)");
    std::size_t count = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), record), end; it != end; ++it) {
        EXPECT_EQ((*it)[1], (*it)[2]);
        ++count;
    }
    EXPECT_EQ(count, 1000u);
    // With the 1000 whole records cut out nothing may remain, so a torn fragment between them is
    // noticed too.
    EXPECT_EQ(std::regex_replace(text, record, ""), "");
}

// Dropped records are not kept for later: the file that finally opens starts with the record
// written after the folder was made.
TEST_F(TraceLog, RecordsThatFindNoFileAreDroppedAndLaterOnesStillWritten) {
    const std::string folder = "log-folder-" + path_;
    std::filesystem::remove_all(folder);
    const std::string missing = folder + "/log.txt";  // its folder does not exist yet
    trace_log_set_path(missing);
    for (int i = 0; i < 3; ++i) trace_log(log_error, "f", 1, "dropped %d", i);
    trace_log_close();

    // Once the log can be written, it holds what came after, and nothing of before.
    std::filesystem::create_directory(folder);
    trace_log_set_path(missing);
    trace_log(log_info, "f", 2, "written");
    trace_log_close();
    EXPECT_EQ(test::read_file(missing), "INFO: function: f:2 written\n\n");
    std::filesystem::remove_all(folder);
}

// The stamp is a line break, the time and a colon with a space. regex_match covers the whole
// output, so record text after the stamp would fail the test.
TEST_F(TraceLog, UnknownLevelStillStampsTheConsole) {
    trace_log_set_echo(timestamp_echo::to_stdout);
    ::testing::internal::CaptureStdout();
    trace_log(5, "f", 1, "never written");
    const std::string console = ::testing::internal::GetCapturedStdout();
    trace_log_set_echo(timestamp_echo::none);
    EXPECT_TRUE(std::regex_match(console, std::regex("\n\\d{2}:\\d{2}:\\d{2}: "))) << console;
    EXPECT_EQ(contents(), "");
}

// One obstacle at the log's path; `reason` is the text the warning must show in parentheses.
struct refused_log_case {
    const char* name;
    void (*make)(const std::string& path);  // puts something other than a plain file at `path`
    const char* reason;
};

// The last two reasons are the system's own error texts. For the pipe it is the error of a
// non-blocking open for writing when nobody reads; a blocking open would hang the test here.
const refused_log_case refused_logs[] = {
    {"symlink to a file", [](const std::string& p) { ::symlink("victim.txt", p.c_str()); }, "it is a symbolic link"},
    {"dangling symlink", [](const std::string& p) { ::symlink("created-by-us.txt", p.c_str()); },
     "it is a symbolic link"},
    {"folder", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }, "Is a directory"},
    {"pipe without a reader", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, "No such device or address"},
};

TEST_F(TraceLog, LogThatIsNotAPlainFileIsLeftAloneWithOneWarning) {
    for (const refused_log_case& c : refused_logs) {
        SCOPED_TRACE(c.name);
        // remove_all deletes a symbolic link itself and not its target, so clearing path_ after a
        // link case leaves victim.txt alone.
        std::filesystem::remove_all("victim.txt");
        std::filesystem::remove_all("created-by-us.txt");
        std::filesystem::remove_all(path_);
        { std::ofstream("victim.txt") << "precious"; }
        c.make(path_);
        trace_log_close();
        trace_log_set_path(path_);

        ::testing::internal::CaptureStderr();
        // Three records are tried, so a log that forgot the refusal would warn three times.
        for (int i = 0; i < 3; ++i) trace_log(log_error, "f", 1, "must go nowhere");
        trace_log_close();
        std::string warnings = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(test::read_file("victim.txt"), "precious");
        EXPECT_FALSE(std::filesystem::exists("created-by-us.txt"));
        const std::string expected = ": warning: the trace log " + path_ + " is not written (" + c.reason +
                                     "); logging is off for this run\n";
        EXPECT_NE(warnings.find(expected), std::string::npos) << warnings;
        // The first and the last place of the text are the same exactly when it occurs once.
        EXPECT_EQ(warnings.find(expected), warnings.rfind(expected)) << "one warning only";
        std::filesystem::remove_all(path_);
    }
}

// Two records make 34 bytes, still under 40; the third makes 51, so the file is moved aside and
// records 4 and 5 start a new one. The stale older file must be replaced, not added to.
TEST_F(TraceLog, FullFileBecomesTheOlderOneAndANewOneStarts) {
    const std::string older = path_ + ".1";
    std::remove(older.c_str());
    {
        std::ofstream stale(older);
        stale << "a rotation from long ago\n";
    }
    // Each record below is 17 bytes ("EVENT: record N\n\n"); the limit is passed by the third.
    trace_log_set_rotation(40);
    for (int n = 1; n <= 5; ++n) trace_log(log_event, "f", 1, "record %d", n);
    trace_log_set_rotation(trace_log_default_rotation);
    trace_log_close();
    EXPECT_EQ(test::read_file(older), "EVENT: record 1\n\nEVENT: record 2\n\nEVENT: record 3\n\n");
    EXPECT_EQ(contents(), "EVENT: record 4\n\nEVENT: record 5\n\n");
    std::remove(older.c_str());
}

// The 100 bytes were there before the log opened the file, so its size at opening has to count
// against the limit of 64. The old text moves away before the first record is written.
TEST_F(TraceLog, FileAlreadyOverTheLimitIsRotatedAtTheFirstRecord) {
    const std::string older = path_ + ".1";
    {
        std::ofstream full(path_);
        full << std::string(100, 'x');
    }
    trace_log_set_rotation(64);
    trace_log(log_event, "f", 1, "fresh");
    trace_log_set_rotation(trace_log_default_rotation);
    trace_log_close();
    EXPECT_EQ(test::read_file(older), std::string(100, 'x'));
    EXPECT_EQ(contents(), "EVENT: fresh\n\n");
    std::remove(older.c_str());
}

// Counts the non-overlapping places where `part` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search goes on behind the whole match, so "aa" is found once in "aaa". `part` must not
    // be empty, or the position would not advance.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Four records make 68 bytes and a fifth would make 85, over twice the limit, so records 5 to 9
// are dropped.
TEST_F(TraceLog, RotationThatCannotHappenWarnsOnceAndStopsAtTwiceTheLimit) {
    const std::string older = path_ + ".1";
    std::filesystem::remove_all(older);
    std::filesystem::create_directory(older);  // in the way of the rename
    ::testing::internal::CaptureStderr();
    // Each record is 17 bytes ("EVENT: record N\n\n"): 40 are passed by the third,
    // and four fit in 80.
    trace_log_set_rotation(40);
    for (int n = 1; n <= 9; ++n) trace_log(log_event, "f", 1, "record %d", n);
    trace_log_set_rotation(trace_log_default_rotation);
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    const std::string log = contents();
    std::filesystem::remove_all(older);

    EXPECT_EQ(log, "EVENT: record 1\n\nEVENT: record 2\n\nEVENT: record 3\n\nEVENT: record 4\n\n");
    const std::string expected = ": warning: the trace log " + path_ + " could not be renamed to " + older +
                                 " (Is a directory); it is kept until it holds 80 bytes, then logging stops for "
                                 "this run\n";
    EXPECT_EQ(occurrences(warnings, expected), 1u) << warnings;
    // The check above counts the exact message; this one rules out a second warning with other
    // words.
    EXPECT_EQ(occurrences(warnings, "warning"), 1u) << warnings;
}

// A file that can take no more bytes stands for a full disk: the file size limit
// makes the write fail the same way, in a child process so the limit stays there.
TEST_F(TraceLog, WriteThatFailsWarnsOnceAndEndsTheLog) {
    int warnings_pipe[2];
    ASSERT_EQ(::pipe(warnings_pipe), 0);  // a pipe: the size limit below does not bind it
    // A forked child inherits a copy of unwritten buffers, so they are emptied first; otherwise
    // both processes could write the same records.
    trace_log_flush();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Each exit code names the step that failed: 100 for the redirection, 101 for the limit,
        // 102 for a log that still counts as wanted. _exit skips the parent's cleanup handlers,
        // which must not run in the child.
        if (::dup2(warnings_pipe[1], STDERR_FILENO) < 0) ::_exit(100);
        // By default this signal kills the process that exceeds the limit; ignored, it lets the
        // write fail with an error the log can report.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{100, 100};
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(101);
        for (int n = 1; n <= 20; ++n) {
            // The first failure record takes 32 bytes and the first event 16, so two rounds make
            // 96 and the third failure crosses the limit of 100.
            trace_log(log_error, "f", 1, "failure %d", n);  // flushed at once
            trace_log(log_event, "f", 1, "event %d", n);
            trace_log_flush();
        }
        ::_exit(trace_log_wanted() ? 102 : 0);  // the log must have said it is off
    }
    ::close(warnings_pipe[1]);
    int status = 0;
    // Waiting before reading works because the child's short output fits in the pipe; with much
    // more it would block on a full pipe and not exit.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::string warnings;
    char chunk[512];
    // The read ends with 0 once no writer is left, which is why the parent closed its own writing
    // end beforehand.
    for (ssize_t got; (got = ::read(warnings_pipe[0], chunk, sizeof chunk)) > 0;) warnings.append(chunk, got);
    ::close(warnings_pipe[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string expected = ": warning: the trace log " + path_ + " could not be written (File too large); "
                                 "logging is off for this run\n";
    EXPECT_EQ(occurrences(warnings, expected), 1u) << warnings;
    EXPECT_EQ(occurrences(warnings, "warning"), 1u) << warnings;
    EXPECT_LE(std::filesystem::file_size(path_), 100u);
}

// Eight bytes hold seven characters and the terminator, so of "cdefghij" the last three are cut
// off. An array without a terminator has no end to append at and stays unchanged.
TEST(BoundedAppend, KeepsRoomForTheTerminatorAndLeavesUnterminatedTextAlone) {
    char text[8] = "ab";
    bounded_append(text, sizeof text, "cdefghij");
    EXPECT_STREQ(text, "abcdefg");

    char full[4] = {'x', 'y', 'z', 'w'};
    bounded_append(full, sizeof full, "q");
    EXPECT_EQ(std::string(full, 4), "xyzw");
}

}  // namespace
}  // namespace lumo
