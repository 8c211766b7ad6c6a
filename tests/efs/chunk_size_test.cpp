// The chunk size a session learns from phones of each kind: whole files both ways and parts read at offsets, the size learnt in the log, no extra exchange on a capping phone.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "efs/efs_mgr.h"
#include "efs/efs_request.h"
#include "local_files.h"
#include "sim_phone.h"
#include "test_trace_log.h"

namespace lumo {
namespace {

using test::sim_phone;

struct phone_kind {
    const char* name;
    std::optional<std::uint32_t> max_read, max_write, refuse_above;
    std::uint16_t read_learnt, write_learnt;
    // Read requests of a download beyond those of the plain 1 KiB chunk; nothing for
    // a phone that takes large chunks (far fewer then).
    std::optional<int> extra_reads, extra_writes;
};

const phone_kind kinds[] = {
    {"takes_8k", {}, {}, {}, efs_max_read_chunk, efs_max_write_chunk, {}, {}},
    {"caps_at_1k", 1024, 1024, {}, 1024, 1024, 0, 0},
    {"refuses_above_1k", {}, {}, 1024, 1024, 1024, 1, 1},
    {"short_odd_sizes", 700, 700, {}, 1024, 1024, 0, 0},
};

// Read (4) and write (5) requests the phone received, and the count each read asked for.
struct traffic {
    int reads = 0, writes = 0;
    std::vector<std::uint32_t> asked;
};

traffic traffic_of(sim_phone& phone) {
    traffic out;
    for (const auto& f : phone.sim().requests()) {
        if (f.size() < 20) continue;
        if (f[6] == efs_read) {
            ++out.reads;
            out.asked.push_back(f[12] | f[13] << 8 | f[14] << 16 | std::uint32_t(f[15]) << 24);
        } else if (f[6] == efs_write) {
            ++out.writes;
        }
    }
    return out;
}

class ChunkSizes : public ::testing::TestWithParam<phone_kind> {
protected:
    void SetUp() override {
        const phone_kind& kind = GetParam();
        phone.sim().set_read_limit(kind.max_read);
        phone.sim().set_write_limit(kind.max_write);
        phone.sim().set_refuse_large(kind.refuse_above);
        phone.write_file("/f.bin", data);
    }

    // Downloads /f.bin and uploads it again as /g.bin with `forced` bytes per request
    // (0: learnt), on a new session; what went over the wire.
    traffic copy_both_ways(std::uint16_t forced) {
        mgr.start_session();
        EXPECT_TRUE(mgr.set_forced_chunk(forced));
        phone.sim().clear_requests();
        std::int32_t fd = -1, size = -1;
        EXPECT_TRUE(mgr.open_file("/f.bin", efs_open_read_only, 0, fd));
        EXPECT_TRUE(mgr.fstat_file(fd, size));
        const auto pc = local.path() / "f.bin";
        EXPECT_TRUE(mgr.copy_to_pc(fd, pc.c_str(), nullptr, size));
        EXPECT_TRUE(mgr.close_file(fd));
        EXPECT_EQ(test::read_local(pc), data);
        const traffic down = traffic_of(phone);

        phone.sim().clear_requests();
        EXPECT_TRUE(mgr.open_file("/g.bin", efs_open_write_create_truncate, efs_new_file_mode, fd));
        EXPECT_TRUE(mgr.copy_to_phone(pc.c_str(), fd, nullptr));
        EXPECT_TRUE(mgr.close_file(fd));
        EXPECT_EQ(phone.read_file("/g.bin"), data);
        traffic both = traffic_of(phone);
        both.reads = down.reads;
        both.asked = down.asked;
        return both;
    }

    sim_phone phone;
    efs_mgr& mgr = *efs_mgr::instance();
    test::scratch_dir local;
    // Not a multiple of any chunk size.
    const std::vector<std::uint8_t> data = test::pattern(100000, 7);
};

TEST_P(ChunkSizes, CopiesArriveWholeAndTheSizeLearntIsLogged) {
    const phone_kind& kind = GetParam();
    test::test_trace_log log("chunk-");
    const traffic learnt = copy_both_ways(0);
    const std::string text = log.text();
    EXPECT_NE(text.find("read chunk size learnt: " + std::to_string(kind.read_learnt) + " bytes"), std::string::npos)
        << text;
    EXPECT_NE(text.find("write chunk size learnt: " + std::to_string(kind.write_learnt) + " bytes"), std::string::npos);
    // Once per session and direction.
    EXPECT_EQ(text.find("read chunk size learnt"), text.rfind("read chunk size learnt"));
    EXPECT_EQ(text.find("write chunk size learnt"), text.rfind("write chunk size learnt"));
    EXPECT_EQ(mgr.read_request_size(), kind.read_learnt);
    EXPECT_EQ(mgr.write_request_size(), kind.write_learnt);
    // After what was learnt, every read asks for it.
    ASSERT_GE(learnt.asked.size(), 2u);
    const std::size_t first_learnt = kind.refuse_above ? 2 : 1;  // a refused count is asked again smaller
    for (std::size_t i = first_learnt; i < learnt.asked.size(); ++i) EXPECT_EQ(learnt.asked[i], kind.read_learnt) << i;

    const traffic plain = copy_both_ways(efs_chunk_size);
    for (std::uint32_t asked : plain.asked) EXPECT_EQ(asked, efs_chunk_size);
    if (kind.extra_reads) {
        EXPECT_EQ(learnt.reads, plain.reads + *kind.extra_reads);
        EXPECT_EQ(learnt.writes, plain.writes + *kind.extra_writes);
    } else {
        EXPECT_LE(learnt.reads * 4, plain.reads);
        EXPECT_LE(learnt.writes * 3, plain.writes);
    }
}

TEST_P(ChunkSizes, PartsReadAndWrittenAtOffsetsAreTheFilesOwn) {
    // The mount's way: pieces of an open file, of sizes that are no chunk's.
    mgr.start_session();
    ASSERT_TRUE(mgr.set_forced_chunk(0));
    std::int32_t fd = -1;
    ASSERT_TRUE(mgr.open_file("/f.bin", efs_open_read_write, 0, fd));
    std::vector<std::uint8_t> got(data.size() + 100);
    std::size_t at = 0, n = 0;
    for (std::size_t piece : {5000u, 12345u, 131072u}) {
        ASSERT_TRUE(mgr.read_at(fd, got.data() + at, piece, static_cast<std::uint32_t>(at), n));
        at += n;
        if (n < piece) break;
    }
    got.resize(at);
    EXPECT_EQ(got, data);

    const std::vector<std::uint8_t> other = test::pattern(30000, 9);
    ASSERT_TRUE(mgr.write_at(fd, other.data(), other.size(), 777));
    ASSERT_TRUE(mgr.close_file(fd));
    std::vector<std::uint8_t> expected = data;
    std::copy(other.begin(), other.end(), expected.begin() + 777);
    EXPECT_EQ(phone.read_file("/f.bin"), expected);
}

TEST_P(ChunkSizes, PartsReadAtOffsetsAskForTheSizeLearntFromTheSecondReadOn) {
    // Without the file's size a short first answer may be the file's end: the read
    // that tells asks no more than that answer would teach.
    const phone_kind& kind = GetParam();
    const auto read_whole = [&](std::uint16_t forced) {
        mgr.start_session();
        EXPECT_TRUE(mgr.set_forced_chunk(forced));
        std::int32_t fd = -1;
        EXPECT_TRUE(mgr.open_file("/f.bin", efs_open_read_only, 0, fd));
        phone.sim().clear_requests();
        std::vector<std::uint8_t> got(data.size() + 1);
        std::size_t n = 0;
        EXPECT_TRUE(mgr.read_at(fd, got.data(), got.size(), 0, n));
        EXPECT_TRUE(mgr.close_file(fd));
        got.resize(n);
        EXPECT_EQ(got, data);
        return traffic_of(phone);
    };
    const traffic learnt = read_whole(0);
    ASSERT_GE(learnt.asked.size(), 2u);
    EXPECT_EQ(learnt.asked[0], efs_max_read_chunk);
    const std::size_t first_learnt = kind.refuse_above ? 2 : 1;  // a refused count is asked again smaller
    for (std::size_t i = first_learnt; i < learnt.asked.size(); ++i) EXPECT_EQ(learnt.asked[i], kind.read_learnt) << i;
    const traffic plain = read_whole(efs_chunk_size);
    if (kind.extra_reads) {
        EXPECT_EQ(learnt.reads, plain.reads + *kind.extra_reads);
    } else {
        EXPECT_LE(learnt.reads * 4, plain.reads);
    }
}

INSTANTIATE_TEST_SUITE_P(Phones, ChunkSizes, ::testing::ValuesIn(kinds),
                         [](const ::testing::TestParamInfo<phone_kind>& info) { return std::string(info.param.name); });

TEST(ForcedChunk, SizesOutsideTheRangeAreRefused) {
    efs_mgr& mgr = *efs_mgr::instance();
    EXPECT_FALSE(mgr.set_forced_chunk(efs_max_read_chunk + 1));
    EXPECT_TRUE(mgr.set_forced_chunk(efs_max_read_chunk));
    EXPECT_EQ(mgr.read_request_size(), efs_max_read_chunk);
    EXPECT_EQ(mgr.write_request_size(), efs_max_write_chunk);  // a write carries no more than fits
    EXPECT_TRUE(mgr.set_forced_chunk(0));
}

}  // namespace
}  // namespace lumo
