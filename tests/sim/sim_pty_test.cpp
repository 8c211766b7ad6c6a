// The simulator end to end: requests over the pty through the project's own serial link.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "sim/command_line.h"
#include "sim/efs_service.h"
#include "sim/phone_simulator.h"
#include "sim/sim_test_util.h"
#include "transport/serial_link.h"
#include "transport/trace_log.h"

using namespace lumo::sim;
using namespace sim_test;
namespace fs = std::filesystem;
using std::chrono::milliseconds;
using steady = std::chrono::steady_clock;

namespace {

// The flags as Linux numbers them: write-only 0x1, create 0x40 and truncate 0x200 add up to 0x241.
// The value travels in the open request as a 32-bit field.
constexpr std::uint32_t wronly_creat_trunc = 0x241;

// Gives each test its own running phone, with the serial link connected to its pty. The link
// functions take no handle, so there is one connection for the whole process, and a test that
// changes phones must disconnect first.
class SimPty : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body but still run TearDown, which therefore
    // may find no connection.
    void SetUp() override {
        lumo::trace_log_set_echo(lumo::timestamp_echo::none);
        sim_ = std::make_unique<phone_simulator>();
        ASSERT_TRUE(sim_->start()) << sim_->error();
        ASSERT_TRUE(lumo::port_connect(sim_->slave_path().c_str()));
    }
    void TearDown() override {
        // The client closes its end before the simulator that owns the pty is destroyed.
        lumo::port_disconnect();
        sim_.reset();
    }

    // Sends a frame and reads the reply with one generous read (it ends 10 ms after the
    // last byte); `count` also bounds the wait for a reply that does not come.
    bytes exchange(const bytes& request, std::uint32_t count = 4096) {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(lumo::tx_data(request.data(), static_cast<std::uint32_t>(request.size())));
        return receive(count);
    }
    // A failed read and a read that brought nothing both give an empty result, which the tests
    // take as silence.
    bytes receive(std::uint32_t count = 4096) {
        bytes buffer(count);
        std::uint32_t n = 0;
        if (!lumo::rx_data(buffer.data(), count, &n)) return {};
        buffer.resize(n);
        return buffer;
    }
    // Builds the request frame for one sub-command and returns the raw reply, framing included.
    // Tests that expect silence pass a small count to shorten the wait.
    bytes efs(std::uint16_t sub, std::initializer_list<bytes> args = {}, std::uint32_t count = 4096) {
        return exchange(request(sub, args), count);
    }
    // Reads until `size` bytes came or a read brings nothing (for paced or split replies,
    // whose pieces a loaded machine may deliver in several reads).
    bytes receive_all(std::size_t size, bytes first) {
        // Begins with what the caller has already read. An empty read ends the loop, so a reply
        // that stays short shows up as a size mismatch and not as a hang.
        while (first.size() < size) {
            const bytes more = receive();
            if (more.empty()) break;
            first.insert(first.end(), more.begin(), more.end());
        }
        return first;
    }
    // The phone's path is appended as it is, so it must begin with a slash. Tests use this to
    // prepare or inspect files without going through the protocol.
    std::string host(const std::string& phone_path) const { return sim_->root() + phone_path; }

    // Held by pointer so that a test can replace the phone with one that has other options.
    std::unique_ptr<phone_simulator> sim_;
};

// Looks only at the two opening bytes, not at the length or the end. An empty reply gives false,
// so silence and garbage both fail this check.
bool starts_frame(const bytes& r) { return r.size() >= 2 && r[0] == 0x7E && r[1] == 0x01; }

}  // namespace

TEST_F(SimPty, Handshake) {
    const auto& frames = handshake_frames();
    for (std::size_t step = 0; step < frames.size(); ++step) {
        SCOPED_TRACE("step " + std::to_string(step + 1));
        const bytes reply = exchange(frames[step], 50);
        ASSERT_GE(reply.size(), 4u);
        EXPECT_EQ(reply.back(), 0x7E);
        // The decoder gets the frame without its closing 0x7E, which was checked just before.
        const auto payload = hdlc_decode({reply.data(), reply.size() - 1});
        ASSERT_TRUE(payload) << "reply is not an HDLC frame with a correct FCS";
        EXPECT_EQ((*payload)[0], frames[step][0]);  // echoes the command
        // step counts from zero, so this is the fourth frame, the one whose reply is known in
        // full.
        if (step == 3) {
            EXPECT_EQ(reply, handshake_ack());
        }
    }
    EXPECT_TRUE(sim_->handshake_seen());
    // Then non-HDLC requests.
    const bytes q = efs(efs_cmd::query);
    EXPECT_TRUE(starts_frame(q));
    // 8 bytes of head, 24 of results and the closing byte: 33 in all.
    EXPECT_EQ(q.size(), 8u + 24 + 1);
}

// Takes one file through its whole life. The order matters: each request relies on the folder,
// handle or file left by those before it, and the final rmdir works only once the link and the
// file are gone.
TEST_F(SimPty, EverySubCommand) {
    // No handshake: a module left switched by an earlier session answers at once.
    const bytes hello = efs(efs_cmd::hello, {bytes{0xFF}});
    ASSERT_TRUE(starts_frame(hello));
    // The four bytes behind the framing repeat the command; the last two are the sub-command,
    // which is 0 for hello. Results begin at offset 8.
    EXPECT_EQ(bytes(hello.begin() + 4, hello.begin() + 8), (bytes{0x4B, 0x3E, 0x00, 0x00}));
    EXPECT_TRUE(starts_frame(efs(efs_cmd::query)));

    const bytes statfs = efs(efs_cmd::statfs, {str0("/")});
    EXPECT_EQ(err_at(statfs, 8), 0);
    EXPECT_EQ(at32(statfs, 24), 512u);
    EXPECT_EQ(at32(statfs, 28), 65536u);
    // The sample tree holds over 500 KiB, which is more than 1000 blocks of 512 bytes. Available
    // blocks must therefore lie below the total of 65536, yet well above 60000.
    EXPECT_GT(at32(statfs, 32), 60000u);
    EXPECT_LT(at32(statfs, 32), 65536u);

    EXPECT_EQ(err_at(efs(efs_cmd::mkdir, {u16(0), str0("/efs/t")}), 8), 0);
    const bytes open_w = efs(efs_cmd::open, {u32(wronly_creat_trunc), u32(0666), str0("/efs/t/f.bin")});
    // An open reply carries the handle at 8 and the error at 12. Going on after a failure would
    // use a meaningless handle, hence ASSERT.
    ASSERT_EQ(err_at(open_w, 12), 0);
    const std::uint32_t fd = at32(open_w, 8);
    bytes chunk(1024);
    // Fills the data with the two bytes that HDLC treats specially, as 7E 7D 02 7E 7D 05 and so
    // on. These frames are not HDLC, so the bytes must come through without escaping or cutting
    // the frame short.
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 0x7E : i % 3 == 1 ? 0x7D : i);
    const bytes w1 = efs(efs_cmd::write, {u32(fd), u32(0), chunk});
    EXPECT_EQ(at32(w1, 16), 1024u);
    EXPECT_EQ(err_at(w1, 20), 0);
    // Made of nothing but the frame's closing byte, so the end of the frame cannot be found by
    // searching for 0x7E.
    const bytes tail(200, 0x7E);
    EXPECT_EQ(at32(efs(efs_cmd::write, {u32(fd), u32(1024), tail}), 16), 200u);
    const bytes fst = efs(efs_cmd::fstat, {u32(fd)});
    EXPECT_EQ(err_at(fst, 8), 0);
    // Both writes count: 1024 + 200 = 1224.
    EXPECT_EQ(at32(fst, 16), 1224u);
    // sync: a new sequence number, then the same one again (done).
    EXPECT_EQ(err_at(efs(efs_cmd::sync, {u16(1), str0("/efs/t/f.bin")}), 8), 0);
    const bytes poll = efs(efs_cmd::sync, {u16(1), str0("/efs/t/f.bin")});
    // The error is a 32-bit field at the odd offset 11, so the reply needs at least 15 bytes
    // before it can be read.
    ASSERT_GE(poll.size(), 15u);
    EXPECT_EQ(poll[10], 1);
    EXPECT_EQ(err_at(poll, 11), 0);
    EXPECT_EQ(err_at(efs(efs_cmd::close, {u32(fd)}), 8), 0);

    // The doubled slash is deliberate: the phone must take it for the same path.
    const bytes open_r = efs(efs_cmd::open, {u32(0), u32(0), str0("//efs/t/f.bin")});
    ASSERT_EQ(err_at(open_r, 12), 0);
    const std::uint32_t rfd = at32(open_r, 8);
    const bytes r1 = efs(efs_cmd::read, {u32(rfd), u32(1024), u32(0)});
    // 24 bytes of head, 1024 of data and the closing byte make 1049; an escaped data byte would
    // make it longer.
    ASSERT_EQ(r1.size(), 1049u);  // one read gets the whole reply
    EXPECT_EQ(at32(r1, 8), rfd);
    EXPECT_EQ(at32(r1, 12), 0u);
    EXPECT_EQ(at32(r1, 16), 1024u);
    EXPECT_EQ(err_at(r1, 20), 0);
    EXPECT_EQ(bytes(r1.begin() + 24, r1.begin() + 24 + 1024), chunk);
    // Asks for 1024 bytes where only 200 are left, so the count in the reply is shorter than the
    // count requested.
    const bytes r2 = efs(efs_cmd::read, {u32(rfd), u32(1024), u32(1024)});
    EXPECT_EQ(at32(r2, 16), 200u);
    EXPECT_EQ(bytes(r2.begin() + 24, r2.end() - 1), tail);
    // Reading exactly at the end of the file gives a count of zero.
    EXPECT_EQ(at32(efs(efs_cmd::read, {u32(rfd), u32(1024), u32(1224)}), 16), 0u);
    EXPECT_EQ(err_at(efs(efs_cmd::close, {u32(rfd)}), 8), 0);

    struct stat st;
    // The expected mode and time come from the host's own file, so the test does not depend on the
    // umask or the clock.
    ASSERT_EQ(::stat(host("/efs/t/f.bin").c_str(), &st), 0);
    const bytes s = efs(efs_cmd::stat, {str0("/efs/t/f.bin")});
    EXPECT_EQ(err_at(s, 8), 0);
    EXPECT_EQ(at32(s, 12), static_cast<std::uint32_t>(st.st_mode));
    EXPECT_EQ(at32(s, 16), 1224u);
    EXPECT_EQ(at32(s, 20), 1u);
    EXPECT_EQ(at32(s, 28), static_cast<std::uint32_t>(st.st_mtime));
    // lstat: the entry's own mode and times, no size.
    const bytes own = efs(efs_cmd::lstat, {str0("/efs/t/f.bin")});
    EXPECT_EQ(err_at(own, 8), 0);
    EXPECT_EQ(at32(own, 12), static_cast<std::uint32_t>(st.st_mode));
    // The time is at 28 in a stat reply but at 20 here, because the lstat reply has two 32-bit
    // fields fewer in front of it.
    EXPECT_EQ(at32(own, 20), static_cast<std::uint32_t>(st.st_mtime));

    // A link made, read back, described by itself, followed by stat; chmod follows it.
    EXPECT_EQ(err_at(efs(efs_cmd::symlink, {str0("f.bin"), str0("/efs/t/l")}), 8), 0);
    const bytes text = efs(efs_cmd::readlink, {str0("/efs/t/l")});
    EXPECT_EQ(err_at(text, 8), 0);
    EXPECT_EQ(text_at(text, 12), "f.bin");
    // The mask keeps only the file type, since a link's permission bits are not the point here.
    EXPECT_EQ(at32(efs(efs_cmd::lstat, {str0("/efs/t/l")}), 12) & S_IFMT, static_cast<std::uint32_t>(S_IFLNK));
    EXPECT_EQ(at32(efs(efs_cmd::stat, {str0("/efs/t/l")}), 16), 1224u);
    EXPECT_EQ(err_at(efs(efs_cmd::chmod, {u16(0640), str0("/efs/t/l")}), 8), 0);
    // Read again, because st still holds the mode from before the chmod. The request named the
    // link, and the change must show on the file.
    ASSERT_EQ(::stat(host("/efs/t/f.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Removes the link and not its target, which leaves f.bin as the only entry for the listing
    // below.
    EXPECT_EQ(err_at(efs(efs_cmd::unlink, {str0("/efs/t/l")}), 8), 0);

    const bytes od = efs(efs_cmd::opendir, {str0("/efs/t")});
    ASSERT_EQ(err_at(od, 12), 0);
    const std::uint32_t dh = at32(od, 8);
    // Entries are asked for by number, starting at 1.
    const bytes e1 = efs(efs_cmd::readdir, {u32(dh), u32(1)}, 2048);
    EXPECT_EQ(text_at(e1, 44), "f.bin");
    EXPECT_EQ(at32(e1, 20), 0u);
    EXPECT_EQ(at32(e1, 28), 1224u);
    // An empty name marks the end of the listing: entry 2 does not exist.
    EXPECT_EQ(text_at(efs(efs_cmd::readdir, {u32(dh), u32(2)}, 2048), 44), "");
    EXPECT_EQ(err_at(efs(efs_cmd::closedir, {u32(dh)}), 8), 0);

    EXPECT_EQ(err_at(efs(efs_cmd::unlink, {str0("/efs/t/f.bin")}), 8), 0);
    // The slash at the end of the path must not keep the folder from being found.
    EXPECT_EQ(err_at(efs(efs_cmd::rmdir, {str0("/efs/t/")}), 8), 0);
    EXPECT_FALSE(fs::exists(host("/efs/t")));
}

TEST_F(SimPty, ListsTheSampleTreeInNameOrder) {
    const std::uint32_t dh = at32(efs(efs_cmd::opendir, {str0("/")}), 8);
    std::vector<std::string> names;
    // The empty name ends the loop; the bound of 20 only keeps a listing that never ends from
    // hanging the test.
    for (std::uint32_t seq = 1; seq < 20; ++seq) {
        const std::string name = text_at(efs(efs_cmd::readdir, {u32(dh), u32(seq)}, 2048), 44);
        if (name.empty()) break;
        names.push_back(name);
    }
    efs(efs_cmd::closedir, {u32(dh)});
    EXPECT_EQ(names, (std::vector<std::string>{"efs", "efs_public", "nv"}));
}

TEST_F(SimPty, ErrorValues) {
    // Made directly on the host, so that rmdir meets a folder with something in it.
    fs::create_directories(host("/efs/full_dir"));
    std::ofstream(host("/efs/full_dir/x")) << "x";
    using namespace efs_errno;
    struct error_case {
        const char* what;
        bytes request;
        // Where the error lies in the reply: at 12 for open and opendir, whose replies carry the
        // handle first, and at 8 for the others.
        std::size_t offset;
        std::int32_t error;
    };
    // The unterminated path is assembled by hand from the two bytes "/e", since str0 is what the
    // other rows use to send a terminated one.
    const std::vector<error_case> cases = {
        {"stat missing", request(efs_cmd::stat, {str0("/efs/none")}), 8, enoent},
        {"close bad fd", request(efs_cmd::close, {u32(1234)}), 8, ebadf},
        {"mkdir existing", request(efs_cmd::mkdir, {u16(0), str0("/efs")}), 8, eexist},
        {"opendir on a file", request(efs_cmd::opendir, {str0("/efs/data/empty.dat")}), 12, enotdir},
        {"open a directory", request(efs_cmd::open, {u32(0), u32(0), str0("/efs")}), 12, eisdir},
        {"path with ..", request(efs_cmd::stat, {str0("/efs/../nv")}), 8, einval},
        {"unterminated path", wire_frame(payload(efs_cmd::stat, {{'/', 'e'}})), 8, einval},
        {"rmdir non-empty", request(efs_cmd::rmdir, {str0("/efs/full_dir")}), 8, enotempty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bytes reply = exchange(c.request);
        ASSERT_TRUE(starts_frame(reply));
        EXPECT_EQ(err_at(reply, c.offset), c.error);
    }
}

TEST_F(SimPty, NoSpaceBeyondCapacity) {
    // The fixture has already connected to its own phone, so that connection is closed before the
    // phone is replaced.
    lumo::port_disconnect();
    sim_options options;
    options.block_size = 1024;
    options.total_blocks = 400;  // less than the sample tree already uses (over 500 KiB)
    sim_ = std::make_unique<phone_simulator>(options);
    ASSERT_TRUE(sim_->start());
    ASSERT_TRUE(lumo::port_connect(sim_->slave_path().c_str()));
    // 400 blocks of 1024 bytes are 400 KiB, less than what is in use. The difference must stop at
    // zero and not wrap round to a huge unsigned number.
    EXPECT_EQ(at32(efs(efs_cmd::statfs, {str0("/")}), 32), 0u);
    const std::uint32_t fd = at32(efs(efs_cmd::open, {u32(wronly_creat_trunc), u32(0666), str0("/big")}), 8);
    EXPECT_EQ(err_at(efs(efs_cmd::write, {u32(fd), u32(0), bytes(1024, 1)}), 20), efs_errno::enospc);
}

TEST_F(SimPty, Silent) {
    sim_->set_silent(true);
    EXPECT_TRUE(efs(efs_cmd::query, {}, 64).empty());
    // Silence concerns the replies only: the request is still received and counted.
    EXPECT_TRUE(sim_->wait_for_requests(1, milliseconds(1000)));
    sim_->set_silent(false);
    EXPECT_TRUE(starts_frame(efs(efs_cmd::query)));
}

TEST_F(SimPty, SilentAfterRequests) {
    sim_->set_silent_after(2);
    EXPECT_TRUE(starts_frame(efs(efs_cmd::query)));
    EXPECT_TRUE(starts_frame(efs(efs_cmd::query)));
    // The limit counts requests: the first two are answered, and the third and those after it are
    // not.
    EXPECT_TRUE(efs(efs_cmd::query, {}, 64).empty());
    EXPECT_TRUE(efs(efs_cmd::query, {}, 64).empty());
}

TEST_F(SimPty, ReplyDelay) {
    sim_->set_reply_delay(milliseconds(150));
    const auto start = steady::now();
    EXPECT_TRUE(starts_frame(efs(efs_cmd::query)));
    // Ten milliseconds less than the delay that was set, to leave room for timer inaccuracy.
    EXPECT_GE(steady::now() - start, milliseconds(140));
}

TEST_F(SimPty, LatencyModel) {
    // Opened before the latency is set, so that only the read is timed.
    const std::uint32_t fd = at32(efs(efs_cmd::open, {u32(0), u32(0), str0("/efs/data/large_64k.bin")}), 8);
    sim_->set_latency(milliseconds(2), 20000);  // 1049 bytes take about 52 ms
    const auto start = steady::now();
    // A paced reply may arrive in pieces, so the rest is collected until all 1049 bytes are there.
    const bytes r = receive_all(1049, efs(efs_cmd::read, {u32(fd), u32(1024), u32(0)}));
    const auto elapsed = steady::now() - start;
    EXPECT_EQ(r.size(), 1049u);
    EXPECT_EQ(at32(r, 16), 1024u);
    // 1049 bytes at 20000 a second plus 2 ms come to about 54 ms. The lower bound leaves some
    // slack, and the upper one is wide enough for a busy machine.
    EXPECT_GE(elapsed, milliseconds(45));
    EXPECT_LT(elapsed, milliseconds(1000));
}

TEST_F(SimPty, ForcedError) {
    sim_->set_error(efs_cmd::open, efs_errno::enospc);
    const bytes refused = efs(efs_cmd::open, {u32(wronly_creat_trunc), u32(0666), str0("/efs/new")});
    EXPECT_EQ(err_at(refused, 12), efs_errno::enospc);
    // A forced error replaces the command instead of following it: the open would otherwise have
    // created the file.
    EXPECT_FALSE(fs::exists(host("/efs/new")));
    EXPECT_EQ(err_at(efs(efs_cmd::stat, {str0("/efs")}), 8), 0);  // other sub-commands unaffected
    // An empty optional takes the forced error away, and the same open then succeeds.
    sim_->set_error(efs_cmd::open, std::nullopt);
    EXPECT_EQ(err_at(efs(efs_cmd::open, {u32(wronly_creat_trunc), u32(0666), str0("/efs/new")}), 12), 0);
}

// The faults of lumo-phone-sim's command line, as its main() turns them on.
TEST_F(SimPty, FaultsFromTheCommandLineReachThePhone) {
    // Sub-command numbers are taken from the constants, so the words name the very commands sent
    // below. The limit of three is used up by open, stat and lstat, which shows that refused and
    // garbled requests count as well.
    const std::vector<std::string> words = {"lumo-phone-sim", "--error", std::to_string(efs_cmd::open) + "=28",
                                            "--garbage", std::to_string(efs_cmd::stat), "--silent-after", "3"};
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    const auto line = parse_sim_command_line(static_cast<int>(argv.size()), argv.data());
    ASSERT_TRUE(line);
    // The faults are applied to a phone that is already running and connected.
    apply_faults(line->faults, *sim_);

    EXPECT_EQ(err_at(efs(efs_cmd::open, {u32(wronly_creat_trunc), u32(0666), str0("/efs/new")}), 12), 28);
    EXPECT_FALSE(fs::exists(host("/efs/new")));
    const bytes garbled = efs(efs_cmd::stat, {str0("/efs")});
    ASSERT_FALSE(garbled.empty());
    EXPECT_FALSE(starts_frame(garbled));
    EXPECT_TRUE(starts_frame(efs(efs_cmd::lstat, {str0("/efs")}))) << "other sub-commands answered as ever";
    EXPECT_TRUE(efs(efs_cmd::query, {}, 64).empty()) << "silent after three requests";
}

TEST_F(SimPty, ASwitchFromTheCommandLineReachesThePhone) {
    const char* const argv[] = {"lumo-phone-sim", "--silent"};
    const auto line = parse_sim_command_line(2, argv);
    ASSERT_TRUE(line);
    apply_faults(line->faults, *sim_);
    EXPECT_TRUE(efs(efs_cmd::query, {}, 64).empty());
    // Shows that the request did arrive, so the missing reply is due to the switch and not to a
    // lost request.
    EXPECT_TRUE(sim_->wait_for_requests(1, milliseconds(1000)));
}

TEST_F(SimPty, CorruptReadsFlipOneByteOfTheDataNotOfTheFile) {
    const std::string original = "0123456789";
    { std::ofstream(host("/efs/c.bin"), std::ios::binary) << original; }
    // The braces around the ofstream close it, and so flush the ten bytes, before the phone opens
    // the file.
    const std::uint32_t fd = at32(efs(efs_cmd::open, {u32(0), u32(0), str0("/efs/c.bin")}), 8);
    auto data_from = [&](std::uint32_t offset) {
        const bytes reply = efs(efs_cmd::read, {u32(fd), u32(1024), u32(offset)});
        // Keeps what lies between the 24-byte head and the closing byte.
        return std::string(reply.begin() + 24, reply.end() - 1);
    };
    // The first number is an offset in the file, not in the reply. A read from 5 finds the byte at
    // index 2 of its data, and a read from 8 does not contain it.
    sim_->set_corrupt_read(7, 2);  // twice, then no more
    std::string expected = original;
    // The flip inverts every bit: '7' is 0x37 and becomes 0xC8.
    expected[7] ^= static_cast<char>(0xFF);
    EXPECT_EQ(data_from(0), expected);
    EXPECT_EQ(data_from(8), "89") << "a reply without that byte is left alone and not counted";
    EXPECT_EQ(data_from(5), expected.substr(5));
    EXPECT_EQ(data_from(0), original) << "the two corruptions are spent";

    // Without a count the corruption does not run out, which the three reads below confirm until
    // reset_faults ends it.
    sim_->set_corrupt_read(0);  // every time
    for (int i = 0; i < 3; ++i) EXPECT_EQ(data_from(0)[0], static_cast<char>('0' ^ 0xFF));
    sim_->reset_faults();
    EXPECT_EQ(data_from(0), original);
    // Read from the host, past the phone: the flips were made in the replies, and the stored bytes
    // are as written.
    std::ifstream file(host("/efs/c.bin"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), original);
}

TEST_F(SimPty, GarbageReplies) {
    const bytes normal = efs(efs_cmd::stat, {str0("/efs")});
    sim_->set_garbage(efs_cmd::stat, true);
    const bytes garbled = efs(efs_cmd::stat, {str0("/efs")});
    ASSERT_FALSE(garbled.empty());
    EXPECT_FALSE(starts_frame(garbled));
    // Garbage has the length of the real reply, so a client cannot recognise it by its size.
    EXPECT_EQ(garbled.size(), normal.size());
    EXPECT_TRUE(starts_frame(efs(efs_cmd::lstat, {str0("/efs")})));
}

TEST_F(SimPty, SplitReplies) {
    const bytes whole = efs(efs_cmd::stat, {str0("/efs")});
    sim_->set_split_replies(true);  // a few ms apart (usually one read for the client)
    EXPECT_EQ(receive_all(whole.size(), efs(efs_cmd::stat, {str0("/efs")})), whole);
    // A read ends 10 ms after the last byte, so a pause of 150 ms makes the first read return with
    // only the first part.
    sim_->set_split_replies(true, milliseconds(150));  // far longer than the read's 10 ms interval
    const bytes first = efs(efs_cmd::stat, {str0("/efs")});
    const bytes second = receive();
    // Integer division: for a reply of odd length the extra byte goes into the second part.
    EXPECT_EQ(first.size(), whole.size() / 2);
    EXPECT_EQ(cat({first, second}), whole);
}

TEST_F(SimPty, StrayFramesGoAheadOfEachReply) {
    const bytes stat = efs(efs_cmd::stat, {str0("/efs")});
    sim_->set_stray_frames(true);
    struct stray_case {
        const char* name;
        bytes request;
        std::uint16_t stray_sub;
        std::uint32_t at_8, at_12;  // what the stray frame carries there
    };
    // Stray frames are already on, so the open reply also has one in front. It is 45 bytes long,
    // which moves the handle from offset 8 to 53.
    const std::uint32_t fd = at32(efs(efs_cmd::open, {u32(0), u32(0), str0("/efs/data/odd_2500.bin")}), 8 + 45);
    // The stray frame is derived from the request: a read of 1024 at 2048 brings one for 2048 +
    // 1024 = 3072, and entry 5 brings one for entry 6. Handle 77 was never opened, which does not
    // matter, as only the sub-command of the real reply is checked.
    const stray_case cases[] = {
        {"stat: an fstat reply", request(efs_cmd::stat, {str0("/efs")}), efs_cmd::fstat, 0, 0},
        {"read: the next offset", request(efs_cmd::read, {u32(fd), u32(1024), u32(2048)}), efs_cmd::read, fd, 3072},
        {"readdir: the next entry", request(efs_cmd::readdir, {u32(77), u32(5)}), efs_cmd::readdir, 77, 6},
    };
    for (const stray_case& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes got = exchange(c.request);
        ASSERT_GE(got.size(), 45u);
        const bytes stray(got.begin(), got.begin() + 45), reply(got.begin() + 45, got.end());
        EXPECT_TRUE(starts_frame(stray));
        EXPECT_EQ(at16(stray, 6), c.stray_sub);
        EXPECT_EQ(at32(stray, 8), c.at_8);
        EXPECT_EQ(at32(stray, 12), c.at_12);
        EXPECT_EQ(at32(stray, 16), 0u);
        EXPECT_EQ(at32(stray, 20), 0u);
        // Requests and replies both have the sub-command at offset 6, so the two can be compared
        // directly.
        EXPECT_EQ(at16(reply, 6), at16(c.request, 6)) << "the reply itself follows";
    }
    sim_->set_stray_frames(false);
    EXPECT_EQ(efs(efs_cmd::stat, {str0("/efs")}), stat);
}

TEST_F(SimPty, RepeatedRepliesComeBeforeTheNextReply) {
    sim_->set_repeated_replies(true);
    const bytes first = efs(efs_cmd::stat, {str0("/efs")});
    const bytes second = efs(efs_cmd::statfs, {str0("/")});
    // Also guards the iterator arithmetic below, which needs more bytes than the first reply has.
    ASSERT_GT(second.size(), first.size());
    // The second read holds the old stat reply, byte for byte, and then the statfs reply that was
    // asked for.
    EXPECT_EQ(bytes(second.begin(), second.begin() + static_cast<long>(first.size())), first);
    EXPECT_EQ(at16(bytes(second.begin() + static_cast<long>(first.size()), second.end()), 6), efs_cmd::statfs);
}

TEST_F(SimPty, IgnoreHandshake) {
    sim_->set_ignore_handshake(true);
    for (const auto& f : handshake_frames()) EXPECT_TRUE(exchange(f, 50).empty());
    // Only the handshake is ignored; file requests are answered without one.
    EXPECT_TRUE(starts_frame(efs(efs_cmd::query)));
}

TEST_F(SimPty, Disconnect) {
    EXPECT_TRUE(starts_frame(efs(efs_cmd::query)));
    sim_->disconnect();
    EXPECT_FALSE(sim_->running());
    const bytes q = request(efs_cmd::query);
    const bool sent = lumo::tx_data(q.data(), static_cast<std::uint32_t>(q.size()));
    bytes buffer(64);
    std::uint32_t n = 0;
    const bool read = lumo::rx_data(buffer.data(), 64, &n);
    // Where a hang-up first shows is not fixed: the write may fail, the read may fail, or the read
    // may bring nothing. Each of these is accepted.
    EXPECT_TRUE(!sent || !read || n == 0);
}

TEST_F(SimPty, DisconnectAfterRequests) {
    sim_->set_disconnect_after(1);
    EXPECT_TRUE(starts_frame(efs(efs_cmd::query)));
    // The phone may stop a moment after its reply was read, so this waits for up to 100 * 10 ms =
    // 1 second.
    for (int i = 0; i < 100 && sim_->running(); ++i) std::this_thread::sleep_for(milliseconds(10));
    EXPECT_FALSE(sim_->running());
}

TEST_F(SimPty, RequestRecordAndGarbageSkipping) {
    const bytes a = request(efs_cmd::stat, {str0("/efs")});
    // Has 0x7E and 0x7D in the handle, the offset and the data, and even 7E 01 like the start of a
    // frame. It must still be recorded as one request.
    const bytes b = request(efs_cmd::write, {u32(0x7E7E7E7E), u32(0x7D), bytes{0x7E, 0x01, 0x7E}});
    EXPECT_TRUE(starts_frame(exchange(cat({{0x00, 0x13, 0x37}, a}))));  // garbage first
    exchange(b);
    // The record holds whole frames as sent, without the three garbage bytes that came before the
    // first.
    EXPECT_EQ(sim_->requests(), (std::vector<bytes>{a, b}));
    sim_->clear_requests();
    EXPECT_TRUE(sim_->requests().empty());
    exchange(handshake_frames()[0], 50);
    EXPECT_EQ(sim_->requests(), (std::vector<bytes>{handshake_frames()[0]}));
    // Clearing empties the record but not the counter: two requests before it and one after make
    // three.
    EXPECT_EQ(sim_->request_count(), 3u);
}

TEST_F(SimPty, FrameInTwoWrites) {
    const bytes a = request(efs_cmd::stat, {str0("/efs")});
    // Five bytes are less than the 8-byte head, so the phone has to keep the beginning until the
    // rest arrives and must not drop it as garbage.
    ASSERT_TRUE(lumo::tx_data(a.data(), 5));
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_TRUE(starts_frame(exchange(bytes(a.begin() + 5, a.end()))));
}

TEST_F(SimPty, ReplyHook) {
    const bytes dot_dot = cat({{0x7E, 0x01, 0x2A, 0x00, 0x4B, 0x3E, 0x0C, 0x00}, bytes(32, 0), {'.', '.', 0, 0x7E}});
    std::vector<int> seen;
    // The hook sees each request before it is answered. Bytes it returns are sent as they are in
    // place of the reply, and nullopt leaves the normal reply.
    sim_->set_reply_hook([&](const request_info& r) -> std::optional<bytes> {
        seen.push_back(r.sub_command);
        if (r.sub_command == efs_cmd::readdir) return dot_dot;
        return std::nullopt;
    });
    EXPECT_EQ(efs(efs_cmd::readdir, {u32(1), u32(1)}), dot_dot);
    EXPECT_TRUE(starts_frame(efs(efs_cmd::query)));
    exchange(handshake_frames()[0], 50);
    // Taken off before seen is read, because the hook holds a reference to that local vector.
    sim_->set_reply_hook({});
    // A handshake frame has no sub-command and is reported as -1, which is why the list holds int.
    EXPECT_EQ(seen, (std::vector<int>{efs_cmd::readdir, efs_cmd::query, -1}));
}

TEST_F(SimPty, ReconnectAfterTheClientCloses) {
    EXPECT_TRUE(starts_frame(efs(efs_cmd::query)));
    for (int i = 0; i < 3; ++i) {
        lumo::port_disconnect();
        // Gives the phone time to notice the closed port. It must then accept a new client on the
        // same path, three times in a row.
        std::this_thread::sleep_for(milliseconds(30));
        ASSERT_TRUE(lumo::port_connect(sim_->slave_path().c_str()));
        EXPECT_TRUE(starts_frame(efs(efs_cmd::query)));
    }
}
