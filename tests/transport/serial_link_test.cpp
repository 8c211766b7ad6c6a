// The serial link: opening, reconnecting and closing ports, reads and writes with
// their time-outs and trace records.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pty_peer.h"
#include "test_trace_log.h"
#include "transport/serial_link.h"
#include "transport/trace_log.h"

namespace lumo {
namespace {

using test::bytes;
using test::pty_peer;
using clock_type = std::chrono::steady_clock;

// Measured on the steady clock, so setting the system time during a test does not distort the
// result.
long elapsed_ms(clock_type::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - since).count());
}

// The port belongs to the process, so it is closed on both sides of each test. TearDown runs
// before the members are destroyed, which puts its disconnect record into this test's own log and
// not into log.txt.
class SerialLink : public ::testing::Test {
protected:
    void SetUp() override { port_disconnect(); }
    void TearDown() override { port_disconnect(); }
    std::string log() { return trace.text(); }
    test::test_trace_log trace{"link-"};
    // Refers into trace and therefore has to be declared after it, since members are initialised
    // in order of declaration.
    const std::string& log_path_ = trace.path();
};

// An empty name and a null pointer are turned down before the old port is touched, unlike a name
// that fails at the open, which costs the caller the port held so far.
TEST_F(SerialLink, EmptyNameIsRefusedWithTwoRecordsAndKeepsTheOpenPort) {
    pty_peer peer;
    ASSERT_TRUE(port_connect(peer.slave_path().c_str()));
    const port_connect_result empty = port_connect("");
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.error, 0) << "no system call failed";
    EXPECT_FALSE(port_connect(nullptr));
    EXPECT_TRUE(port_is_open());
    std::regex expected(
        R"(ERROR: function: port_connect:\d+ NULL port name\n\n)"
        R"(ERROR: function: port_connect:\d+ Should be a COM port on windows \(\\\.\\COMx\)\n)"
        R"(or a device file on Linux \(/dev/ttyUSB0\)\n\n)");
    std::string text = log();
    EXPECT_TRUE(std::regex_search(text, expected)) << text;
    EXPECT_EQ(text.find("Disconnecting"), std::string::npos) << "a refused name must not close the port";
}

// A name of exactly device_path_capacity characters is already too long, and like an empty one it
// is refused before the open port is closed.
TEST_F(SerialLink, OverlongNameIsRefusedAndKeepsTheOpenPort) {
    pty_peer peer;
    ASSERT_TRUE(port_connect(peer.slave_path().c_str()));
    std::string name(device_path_capacity, 'x');
    const port_connect_result refused = port_connect(name.c_str());
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error, ENAMETOOLONG);
    EXPECT_TRUE(port_is_open());
    EXPECT_NE(log().find("ERROR: function: port_connect:"), std::string::npos);
}

TEST_F(SerialLink, ReconnectClosesTheOldPortFirstAndAFailedOpenLeavesNone) {
    pty_peer first;
    ASSERT_TRUE(port_connect(first.slave_path().c_str()));
    const port_connect_result failed = port_connect("/dev/lumo-no-such-port");
    EXPECT_FALSE(failed);
    EXPECT_FALSE(port_is_open());
    EXPECT_EQ(failed.error, ENOENT);
    // Records are appended as they happen, so comparing their positions in the text shows which
    // step came first.
    std::string text = log();
    std::size_t disconnect = text.find("INFO: function: port_disconnect:");
    std::size_t failure = text.find("ERROR: function: port_connect:");
    ASSERT_NE(disconnect, std::string::npos);
    ASSERT_NE(failure, std::string::npos);
    EXPECT_LT(disconnect, failure);
    EXPECT_NE(text.find(" Disconnecting from com port\n\n"), std::string::npos);
    EXPECT_NE(text.find(" Failed to open com port handle\n\n"), std::string::npos);
}

TEST_F(SerialLink, FirstConnectAndIdleDisconnectWriteNoDisconnectRecord) {
    // SetUp has already disconnected, so this call finds no port open and must leave no record;
    // nor may the first connect, which has no old port to close.
    port_disconnect();
    pty_peer peer;
    ASSERT_TRUE(port_connect(peer.slave_path().c_str()));
    EXPECT_EQ(log().find("Disconnecting"), std::string::npos);
}

TEST_F(SerialLink, PortHeldByAnotherProgramIsBusy) {
    pty_peer peer;
    // flock locks belong to the open file description, so a second open in this same process
    // stands in for another program. O_NOCTTY keeps the terminal from becoming the test's
    // controlling terminal.
    int other = ::open(peer.slave_path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    const port_connect_result busy = port_connect(peer.slave_path().c_str());
    EXPECT_FALSE(busy);
    EXPECT_EQ(busy.error, EBUSY);
    ::close(other);
    // Closing the other descriptor released its lock, so the same name opens now; the refusal came
    // from the lock and not from the device.
    EXPECT_TRUE(port_connect(peer.slave_path().c_str()));
}

std::string file_contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(SerialLink, PathThatIsNotACharacterDeviceIsRefusedUntouched) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::absolute("not-ports");
    // Remains of an earlier run have to go first: create_symlink and mkfifo fail on a name that
    // exists.
    fs::remove_all(dir);
    fs::create_directories(dir / "folder");
    std::string data(1 << 20, '\0');
    // Varied contents, so that a truncation or even a few bytes written at the start would show in
    // the comparison below.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + 7);
    // The unnamed stream is destroyed at the end of the statement, which flushes the file before a
    // port_connect looks at it.
    std::ofstream(dir / "file", std::ios::binary) << data;
    fs::create_symlink(dir / "file", dir / "link-to-file");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    pty_peer earlier;
    // The link is in the list because the type that counts is that of its target: a link to a
    // plain file is refused, while one to a terminal opens (see the next test).
    for (const char* name : {"file", "folder", "link-to-file", "fifo"}) {
        SCOPED_TRACE(name);
        // Opened anew in each round, since the refusal closes it; without this, finding no port
        // open afterwards would prove nothing from the second name on.
        ASSERT_TRUE(port_connect(earlier.slave_path().c_str()));
        const port_connect_result refused = port_connect((dir / name).c_str());
        EXPECT_FALSE(refused);
        EXPECT_FALSE(port_is_open());
        EXPECT_EQ(refused.error, not_a_serial_port);
        EXPECT_EQ(port_open_reason(refused.error), "not a serial port");
        EXPECT_EQ(file_contents(dir / "file"), data) << "not a byte may reach the file";
    }
    EXPECT_NE(log().find(" Failed to open com port handle\n\n"), std::string::npos);
}

TEST_F(SerialLink, LinkToASerialDeviceOpensAsThePort) {
    // As /dev/serial/by-id/... names do: the link is followed to the device.
    pty_peer peer;
    const std::filesystem::path link = std::filesystem::absolute("by-id-link");
    // A link left by an earlier run points to a terminal that may be gone, and create_symlink
    // would throw on it.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(peer.slave_path(), link);
    ASSERT_TRUE(port_connect(link.c_str()));
    bytes sample = {0x7E, 0x01, 0x02};
    ASSERT_TRUE(tx_data(sample.data(), static_cast<std::uint32_t>(sample.size())));
    EXPECT_EQ(peer.read_exact(sample.size()), sample);
}

TEST_F(SerialLink, BytesPassUntranslatedBothWays) {
    pty_peer peer;
    ASSERT_TRUE(port_connect(peer.slave_path().c_str()));
    // Bytes a cooked terminal would eat or rewrite: CR, LF, ^C, ^D, ^S, DEL, 0x7E.
    bytes sample = {0x0D, 0x0A, 0x03, 0x04, 0x13, 0x11, 0x7F, 0x7E, 0x7D, 0x00, 0xFF};
    ASSERT_TRUE(tx_data(sample.data(), static_cast<std::uint32_t>(sample.size())));
    EXPECT_EQ(peer.read_exact(sample.size()), sample);

    peer.write(sample);
    // Larger than the 11 bytes sent, so the read ends by the silence after them and not by a full
    // buffer; got then tells how many came.
    std::uint8_t buffer[64];
    std::uint32_t got = 0;
    ASSERT_TRUE(rx_data(buffer, sizeof buffer, &got));
    EXPECT_EQ(bytes(buffer, buffer + got), sample);
}

TEST_F(SerialLink, WriteOfMoreThanOnePieceArrivesWhole) {
    pty_peer peer;
    ASSERT_TRUE(port_connect(peer.slave_path().c_str()));
    // One byte more than the 10240 of a single piece, so the write needs a second piece of one
    // byte.
    bytes block(10241);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
    bytes seen;
    // The peer reads while this thread writes; otherwise a full line could hold up the write until
    // it timed out.
    peer.run([&](pty_peer& p) { seen = p.read_exact(block.size(), 5000); });
    EXPECT_TRUE(tx_data(block.data(), static_cast<std::uint32_t>(block.size())));
    // Only after the join is seen complete and free to be read by this thread.
    peer.join();
    EXPECT_EQ(seen, block);
    EXPECT_NE(log().find("Transmitting 10241 bytes"), std::string::npos);
}

TEST_F(SerialLink, ZeroByteWriteLogsAndSucceeds) {
    pty_peer peer;
    ASSERT_TRUE(port_connect(peer.slave_path().c_str()));
    // With a length of 0 the null pointer is not an error. The write is still recorded, with an
    // empty dump, and the pattern's end anchor checks that no "Last few bytes" record follows.
    EXPECT_TRUE(tx_data(nullptr, 0));
    std::regex expected(R"(INFO: function: tx_data:\d+ Transmitting 0 bytes\n\n)"
                        R"(INFO: function: print_buffer:\d+ First few bytes: \n\n$)");
    std::string text = log();
    EXPECT_TRUE(std::regex_search(text, expected)) << text;
}

// SetUp left no port open, so the write has nothing to go to; it must report failure and record
// it.
TEST_F(SerialLink, WriteWithoutAPortFails) {
    std::uint8_t byte = 1;
    EXPECT_FALSE(tx_data(&byte, 1));
    EXPECT_NE(log().find(" Error occurred while writing to COM port\n\n"), std::string::npos);
}

TEST_F(SerialLink, ReadReturnsAsSoonAsTheCountHasArrived) {
    pty_peer peer;
    ASSERT_TRUE(port_connect(peer.slave_path().c_str()));
    bytes data(3000, 0x5A);
    // Written before the clock starts, so the time measured is that of the read alone.
    peer.write(data);
    std::uint8_t buffer[3000];
    std::uint32_t got = 0;
    auto start = clock_type::now();
    ASSERT_TRUE(rx_data(buffer, sizeof buffer, &got));
    EXPECT_EQ(got, 3000u);
    // The total time-out would be 3001 ms; the read must not wait for it.
    EXPECT_LT(elapsed_ms(start), 2000);
}

TEST_F(SerialLink, SilenceAfterTheFirstBytesEndsTheRead) {
    pty_peer peer;
    ASSERT_TRUE(port_connect(peer.slave_path().c_str()));
    peer.run([](pty_peer& p) {
        p.write({1, 2, 3, 4, 5});
        // Longer than the gap that ends a read, yet far within the total time-out of some 4 s for
        // 4000 bytes, so only the gap can have ended it. With the 2 ms trickle of the next test
        // this pins the gap limit between 2 and 300 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        p.write({6, 7});
    });
    std::uint8_t buffer[4000];
    std::uint32_t got = 0;
    ASSERT_TRUE(rx_data(buffer, sizeof buffer, &got));
    EXPECT_EQ(got, 5u) << "the gap after the fifth byte must end the read";
    // Waits until the last two bytes are written, so the second read finds them instead of giving
    // up in the pause.
    peer.join();
    ASSERT_TRUE(rx_data(buffer, sizeof buffer, &got));
    EXPECT_EQ(bytes(buffer, buffer + got), (bytes{6, 7}));
}

TEST_F(SerialLink, TotalTimeoutEndsAReadOfATricklingPeer) {
    pty_peer peer;
    ASSERT_TRUE(port_connect(peer.slave_path().c_str()));
    std::atomic<bool> stop{false};
    peer.run([&](pty_peer& p) {
        while (!stop) {
            p.write({0x11});
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::uint8_t buffer[200];
    std::uint32_t got = 0;
    ASSERT_TRUE(rx_data(buffer, sizeof buffer, &got));
    // Has to be set before the join, as the peer's loop ends on nothing else.
    stop = true;
    peer.join();
    // A byte every 2 ms keeps the gap from ending the read; without the 201 ms total
    // it would go on until all 200 bytes (some 400 ms) had come.
    EXPECT_GT(got, 0u);
    // Each pause lasts at least 2 ms, so about 100 bytes can arrive within the 201 ms.
    EXPECT_LT(got, 200u);
}

TEST_F(SerialLink, SilentPeerGivesAnEmptySuccessfulRead) {
    pty_peer peer;
    ASSERT_TRUE(port_connect(peer.slave_path().c_str()));
    std::uint8_t buffer[20];
    // Starts at a value the read cannot give, so the 0 below shows that the count was written.
    // Silence is a success with no bytes; only a broken link is a failure.
    std::uint32_t got = 99;
    EXPECT_TRUE(rx_data(buffer, sizeof buffer, &got));
    EXPECT_EQ(got, 0u);
    std::regex expected(R"(INFO: function: rx_data:\d+ Received 0 bytes\n\n)"
                        R"(INFO: function: print_buffer:\d+ First few bytes: \n\n$)");
    std::string text = log();
    EXPECT_TRUE(std::regex_search(text, expected)) << text;
}

TEST_F(SerialLink, PeerThatHangsUpFailsTheRead) {
    auto peer = std::make_unique<pty_peer>();
    ASSERT_TRUE(port_connect(peer->slave_path().c_str()));
    peer->hang_up();
    std::uint8_t buffer[20];
    // A failed read leaves the caller's count as it was, so callers must look at the result before
    // using it.
    std::uint32_t got = 77;
    // The hang-up alone does not mark the link as lost; the next read or write has to run into it.
    EXPECT_FALSE(port_lost());
    EXPECT_FALSE(rx_data(buffer, sizeof buffer, &got));
    EXPECT_EQ(got, 77u);
    EXPECT_NE(log().find(" Error occurred while reading from COM port\n\n"), std::string::npos);
    // The link is gone until the port is closed; opening another one starts afresh.
    EXPECT_TRUE(port_lost());
    EXPECT_TRUE(port_is_open());
    pty_peer next;
    ASSERT_TRUE(port_connect(next.slave_path().c_str()));
    EXPECT_FALSE(port_lost());
    port_disconnect();
    EXPECT_FALSE(port_lost());
}

TEST_F(SerialLink, PeerThatHangsUpFailsTheWriteAndTheLinkIsLost) {
    auto peer = std::make_unique<pty_peer>();
    ASSERT_TRUE(port_connect(peer->slave_path().c_str()));
    peer->hang_up();
    const bytes probe = {0x7E, 0x01};
    // Here the very first write fails, whereas over TCP the system may still take one after the
    // peer has gone.
    EXPECT_FALSE(tx_data(probe.data(), static_cast<std::uint32_t>(probe.size())));
    EXPECT_TRUE(port_lost());
}

// /dev/zero is a character device, so it passes the check that refuses plain files and folders.
TEST_F(SerialLink, DeviceThatCannotBeWatchedWithEpollIsStillRead) {
    // Not a tty and without epoll support: the port opens with a settings warning
    // and reads wait with poll() instead.
    ASSERT_TRUE(port_connect("/dev/zero"));
    std::uint8_t buffer[64];
    // Filled with something else first, so the zeros counted below must have come from the read.
    std::memset(buffer, 0xEE, sizeof buffer);
    std::uint32_t got = 0;
    ASSERT_TRUE(rx_data(buffer, sizeof buffer, &got));
    EXPECT_EQ(got, sizeof buffer);
    EXPECT_EQ(std::count(buffer, buffer + sizeof buffer, 0), static_cast<long>(sizeof buffer));
    EXPECT_NE(log().find("Error setting com port timeouts"), std::string::npos);
}

TEST_F(SerialLink, DisconnectDuringAReadEndsItPromptly) {
    pty_peer peer;
    ASSERT_TRUE(port_connect(peer.slave_path().c_str()));
    // Starts as true, so the false expected below can only come from the read.
    std::atomic<bool> result{true};
    std::atomic<long> took{0};
    std::thread worker([&] {
        std::uint8_t buffer[4000];
        auto start = clock_type::now();
        result = rx_data(buffer, sizeof buffer);
        took = elapsed_ms(start);
    });
    // Gives the worker time to be waiting inside the read; a disconnect before that would test a
    // read without a port instead.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    port_disconnect();
    // The results and the port's state are looked at only once the worker is done.
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_LT(took, 3000) << "the read must not run out its 4 s time-out";
    EXPECT_FALSE(port_is_open());
    EXPECT_FALSE(port_lost()) << "a disconnect is not a lost link";
}

TEST_F(SerialLink, ReconnectingToThePortOfABlockedReadOpensItAgain) {
    pty_peer peer;
    // A read blocked on the old descriptor still held its lock when the new open came.
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(port_connect(peer.slave_path().c_str()));
        std::atomic<bool> result{true};
        std::atomic<bool> started{false};
        std::thread worker([&] {
            std::uint8_t buffer[4000];
            started = true;
            result = rx_data(buffer, sizeof buffer);
        });
        while (!started) std::this_thread::yield();
        // started is set just before the call, not inside it, so a short wait is still needed for
        // the read to block.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // No disconnect beforehand: port_connect itself has to wake the reader, and the lock has
        // to be gone before the same device is opened again, or the result would be EBUSY.
        const port_connect_result again = port_connect(peer.slave_path().c_str());
        EXPECT_TRUE(again) << "errno " << again.error;
        worker.join();
        EXPECT_FALSE(result) << "the blocked read was woken and failed";

        // The new descriptor works.
        const bytes probe = {0x7E, static_cast<std::uint8_t>(run)};
        // The round number is part of the probe, so bytes left over from an earlier round would
        // not match.
        ASSERT_TRUE(tx_data(probe.data(), static_cast<std::uint32_t>(probe.size())));
        EXPECT_EQ(peer.read_exact(probe.size()), probe);
        // The next round then begins with a plain connect, and the reconnect in its middle remains
        // the only one under test.
        port_disconnect();
    }
}

TEST_F(SerialLink, DisconnectDuringABlockedWriteEndsItPromptly) {
    pty_peer peer;  // never reads: the line fills up and the write waits
    ASSERT_TRUE(port_connect(peer.slave_path().c_str()));
    std::atomic<bool> result{true};
    std::atomic<long> took{0};
    std::thread worker([&] {
        // 1 MiB is far more than a terminal holds; in pieces of 10240 bytes it makes 103, so the
        // write is still under way when the disconnect comes.
        bytes block(1 << 20, 0x5A);
        auto start = clock_type::now();
        result = tx_data(block.data(), static_cast<std::uint32_t>(block.size()));
        took = elapsed_ms(start);
    });
    // Time for the line to fill up and the write to block.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    port_disconnect();
    worker.join();
    EXPECT_FALSE(result);
    // Each 10240-byte piece may take 10250 ms; the disconnect must not wait for that.
    EXPECT_LT(took, 5000);
    EXPECT_NE(log().find(" Error occurred while writing to COM port\n\n"), std::string::npos);
}

TEST_F(SerialLink, StaleInputDroppedBeforeARequestIsLogged) {
    pty_peer peer;
    ASSERT_TRUE(port_connect(peer.slave_path().c_str()));
    bytes stale(300);
    for (std::size_t i = 0; i < stale.size(); ++i) stale[i] = static_cast<std::uint8_t>(i);
    peer.write(stale);
    // Lets the bytes reach this side of the terminal; what arrives after the discard would be met
    // by the read below.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rx_discard_pending();
    std::uint8_t buffer[16];
    std::uint32_t got = 99;
    ASSERT_TRUE(rx_data(buffer, sizeof buffer, &got));
    EXPECT_EQ(got, 0u) << "dropped";
    // The source line in each record is replaced by N, so edits to the link's code do not break
    // the comparison.
    std::string text = std::regex_replace(log(), std::regex(R"(:\d+ )"), ":N ");
    // Dropped input is recorded as a reception of rx_data. The last 16 of 300 bytes are numbers
    // 284 to 299, which wrap at 256 to 1C to 2B.
    const std::string dropped =
        "INFO: function: rx_data:N Received 300 bytes\n\n"
        "INFO: function: print_buffer:N First few bytes: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n\n"
        "INFO: function: print_buffer:N Last few bytes: 1C 1D 1E 1F 20 21 22 23 24 25 26 27 28 29 2A 2B \n\n";
    EXPECT_NE(text.find(dropped), std::string::npos) << text;
}

struct dump_case {
    std::uint32_t length;
    const char* expected;
};

// googletest prints a failed case through this function instead of dumping the struct's raw bytes.
// It is found by argument type, so it has to stay in the namespace of dump_case.
void PrintTo(const dump_case& c, std::ostream* out) { *out << c.length << " bytes"; }

// Takes over the fixture for its trace log; the dumps are written without an open port.
class PrintBuffer : public SerialLink, public ::testing::WithParamInterface<dump_case> {};

TEST_P(PrintBuffer, DumpsFirstAndLastSixteenBytes) {
    bytes data(GetParam().length);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    print_buffer(data.data(), GetParam().length);
    std::string text = std::regex_replace(log(), std::regex(R"(print_buffer:\d+)"), "print_buffer:N");
    // The whole log is compared, so an extra record would fail the test too.
    EXPECT_EQ(text, GetParam().expected);
}

// A reception gathered piece by piece is logged as the whole block would be.
TEST_P(PrintBuffer, ReceptionGatheredInPiecesIsLoggedAsTheWholeBlock) {
    bytes data(GetParam().length);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    // Pieces below, equal to and above the 16 bytes of a dump, so the first and last bytes are
    // gathered across pieces as well as from a single one.
    for (std::uint32_t piece : {1u, 5u, 16u, 17u}) {
        SCOPED_TRACE(piece);
        log_reception(data.data(), GetParam().length);
        const std::string whole = log();
        // log() has closed the file, so it can be removed, and the pieces' records then start a
        // new one that compares with the whole text.
        std::remove(log_path_.c_str());
        reception_record record;
        // The last piece may be shorter: 20 bytes in pieces of 17 are added as 17 and 3.
        for (std::uint32_t at = 0; at < data.size(); at += piece)
            record.add(data.data() + at, std::min<std::uint32_t>(piece, GetParam().length - at));
        EXPECT_EQ(record.size(), GetParam().length);
        record.log();
        EXPECT_EQ(log(), whole);
        std::remove(log_path_.c_str());
    }
}

// Up to 16 bytes there is only the first dump. At 20 the two overlap, the last one starting at
// byte 04; at 256 they lie apart.
INSTANTIATE_TEST_SUITE_P(
    Lengths, PrintBuffer,
    ::testing::Values(
        dump_case{3, "INFO: function: print_buffer:N First few bytes: 00 01 02 \n\n"},
        dump_case{16,
                  "INFO: function: print_buffer:N First few bytes: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n\n"},
        dump_case{20,
                  "INFO: function: print_buffer:N First few bytes: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n\n"
                  "INFO: function: print_buffer:N Last few bytes: 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 \n\n"},
        dump_case{256,
                  "INFO: function: print_buffer:N First few bytes: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n\n"
                  "INFO: function: print_buffer:N Last few bytes: F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF \n\n"}),
    [](const ::testing::TestParamInfo<dump_case>& info) { return "bytes" + std::to_string(info.param.length); });

}  // namespace
}  // namespace lumo
