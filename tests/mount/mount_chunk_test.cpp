// The mount's reads and writes on phones of each kind: cp out of and into the folder gives the very bytes, the trace log names the size learnt once per direction, a capping phone is asked for what it gives, and --chunk 1024 asks 1 KiB on the wire.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "efs/efs_request.h"
#include "efs/efs_types.h"
#include "mounted_fixture.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::program_result;
using test::said;

struct phone_kind {
    const char* name;
    std::optional<std::uint32_t> max_read, max_write, refuse_above;
    unsigned read_learnt, write_learnt;
    // Read requests of the copy to the PC, below the file's end, beyond one per KiB;
    // nothing where the count is no such figure.
    std::optional<std::size_t> extra_reads;
};

void PrintTo(const phone_kind& kind, std::ostream* out) { *out << kind.name; }

const phone_kind kinds[] = {
    {"takes_8k", {}, {}, {}, efs_max_read_chunk, efs_max_write_chunk, {}},
    {"caps_at_1k", 1024, 1024, {}, 1024, 1024, 0},
    {"refuses_above_1k", {}, {}, 1024, 1024, 1024, 1},  // the refused count is asked again smaller
    {"short_odd_sizes", 700, 700, {}, 1024, 1024, {}},
};

// Sizes that are no multiple of any chunk or page.
constexpr std::size_t out_size = 100003, in_size = 98765;

// One read or write request as the phone received it.
struct transfer_request {
    std::uint32_t offset, bytes;  // reads: the count asked for; writes: the data carried
};

struct traffic {
    std::vector<transfer_request> reads, writes;
};

std::uint32_t word_at(const sim::bytes& f, std::size_t at) {
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | std::uint32_t(f[at + 3]) << 24;
}

// Frames are 7E 01 LEN16 4B 3E SUB16 FD32 ...: a read then has its count and offset, a
// write its offset and the data.
traffic traffic_of(const sim::phone_simulator& sim) {
    traffic out;
    for (const auto& f : sim.requests()) {
        if (f.size() < 21 || f[0] != 0x7E || f[1] != 0x01) continue;
        const int sub = f[6] | f[7] << 8;
        if (sub == efs_read) out.reads.push_back({word_at(f, 16), word_at(f, 12)});
        if (sub == efs_write) out.writes.push_back({word_at(f, 12), std::uint32_t(f[2] | f[3] << 8) - 12});
    }
    return out;
}

// A mount of a phone of one kind, with a trace log, and a copy out of it and one into
// it with cp; the requests each copy made.
class MountedKind : public test::Mounted, public ::testing::WithParamInterface<phone_kind> {
protected:
    void prepare_phone() override {
        const phone_kind& kind = GetParam();
        phone->sim().set_read_limit(kind.max_read);
        phone->sim().set_write_limit(kind.max_write);
        phone->sim().set_refuse_large(kind.refuse_above);
        test::write_local(phone->phone("out.bin"), out_data);
        test::write_local(phone->local() / "in.bin", in_data);
        phone->log_to(log_file());
    }
    fs::path log_file() const { return phone->local() / "mount-log.txt"; }

    // cp of out.bin to the PC, then of in.bin to the phone, each compared whole on
    // both sides.
    void copy_both_ways() {
        phone->sim().clear_requests();
        const program_result out = run({"cp", phone->mounted("out.bin").string(), (phone->local() / "out.bin").string()});
        ASSERT_EQ(out.status, 0) << said(out);
        EXPECT_EQ(test::read_local(phone->local() / "out.bin"), out_data);
        down = traffic_of(phone->sim());

        phone->sim().clear_requests();
        const program_result in = run({"cp", (phone->local() / "in.bin").string(), phone->mounted("in.bin").string()});
        ASSERT_EQ(in.status, 0) << said(in);
        EXPECT_EQ(test::read_local(phone->phone("in.bin")), in_data);
        EXPECT_EQ(test::read_local(phone->mounted("in.bin")), in_data);  // as the mount reads it back
        up = traffic_of(phone->sim());
    }

    // Unmounts, so that the mount's process has ended and its log is whole.
    std::string log_after_unmount() {
        EXPECT_TRUE(phone->unmount());
        if (phone->server()) {
            EXPECT_EQ(phone->server()->wait(10s), std::optional<int>(0)) << phone->server()->err();
        }
        if (!fs::exists(log_file())) return {};
        const std::vector<std::uint8_t> raw = test::read_local(log_file());
        return std::string(raw.begin(), raw.end());
    }

    const std::vector<std::uint8_t> out_data = test::pattern(out_size, 11);
    const std::vector<std::uint8_t> in_data = test::pattern(in_size, 12);
    traffic down, up;
};

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class MountLearnsTheChunk : public MountedKind {};

TEST_P(MountLearnsTheChunk, CopiesArriveWholeAndTheSizeLearntIsLoggedOncePerDirection) {
    const phone_kind& kind = GetParam();
    copy_both_ways();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(down.reads.empty());
    ASSERT_FALSE(up.writes.empty());

    // The very first read asks for the largest chunk, every later one for the size
    // learnt; a capping phone so costs no exchange more than 1 KiB reads would.
    EXPECT_EQ(down.reads.front().bytes, efs_max_read_chunk);
    for (std::size_t i = 1; i < down.reads.size(); ++i) EXPECT_EQ(down.reads[i].bytes, kind.read_learnt) << "read " << i;
    std::size_t below_end = 0;
    for (const transfer_request& r : down.reads) below_end += r.offset < out_size;
    if (kind.extra_reads) {
        EXPECT_EQ(below_end, (out_size + 1023) / 1024 + *kind.extra_reads);
    }
    // The first write sends the largest chunk, none later more than the size learnt.
    EXPECT_EQ(up.writes.front().bytes, efs_max_write_chunk);
    for (std::size_t i = 1; i < up.writes.size(); ++i) EXPECT_LE(up.writes[i].bytes, kind.write_learnt) << "write " << i;
    if (kind.read_learnt == efs_max_read_chunk) {
        // Far fewer exchanges than 1 KiB reads and writes would need.
        EXPECT_LE(down.reads.size() * 4, out_size / 1024);
        EXPECT_LE(up.writes.size() * 3, in_size / 1024);
    }

    const std::string log = log_after_unmount();
    EXPECT_EQ(count_of(log, "read chunk size learnt: " + std::to_string(kind.read_learnt) + " bytes"), 1u) << log;
    EXPECT_EQ(count_of(log, "write chunk size learnt: " + std::to_string(kind.write_learnt) + " bytes"), 1u) << log;
    EXPECT_EQ(count_of(log, "read chunk size learnt"), 1u) << log;
    EXPECT_EQ(count_of(log, "write chunk size learnt"), 1u) << log;
}

INSTANTIATE_TEST_SUITE_P(Phones, MountLearnsTheChunk, ::testing::ValuesIn(kinds),
                         [](const ::testing::TestParamInfo<phone_kind>& info) { return std::string(info.param.name); });

class MountForcedToOneKib : public MountedKind {
protected:
    std::vector<std::string> mount_args() override { return {"--chunk", "1024"}; }
};

TEST_P(MountForcedToOneKib, EveryReadAsksForOneKibAndNothingIsLearnt) {
    copy_both_ways();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(down.reads.empty());
    for (std::size_t i = 0; i < down.reads.size(); ++i) EXPECT_EQ(down.reads[i].bytes, 1024u) << "read " << i;
    ASSERT_FALSE(up.writes.empty());
    for (std::size_t i = 0; i < up.writes.size(); ++i) EXPECT_LE(up.writes[i].bytes, 1024u) << "write " << i;
    EXPECT_EQ(up.writes.front().bytes, 1024u);

    const std::string log = log_after_unmount();
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(count_of(log, "chunk size learnt"), 0u) << log;
}

INSTANTIATE_TEST_SUITE_P(Phones, MountForcedToOneKib, ::testing::ValuesIn(kinds),
                         [](const ::testing::TestParamInfo<phone_kind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumo
