// Copies started from the window on phones of each kind: both ways the very bytes, the size learnt in the trace log, a capping phone asked for what it gives, and LUMO_CHUNK=1024 at start-up asking 1 KiB on the wire.
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "efs/efs_mgr.h"
#include "efs/efs_request.h"
#include "efs/efs_types.h"
#include "test_trace_log.h"
#include "ui/detail_list_view.h"
#include "ui/lumo_app.h"
#include "ui/main_frame.h"
#include "ui_test_support.h"

namespace lumo {
namespace {

using test::wait_until;

struct phone_kind {
    const char* name;
    std::optional<std::uint32_t> max_read, max_write, refuse_above;
    unsigned read_learnt, write_learnt;
    // Read requests of the download beyond one per KiB; nothing where the count is
    // no such figure.
    std::optional<std::size_t> extra_reads;
};

const phone_kind kinds[] = {
    {"takes_8k", {}, {}, {}, efs_max_read_chunk, efs_max_write_chunk, {}},
    {"caps_at_1k", 1024, 1024, {}, 1024, 1024, 0},
    {"refuses_above_1k", {}, {}, 1024, 1024, 1024, 1},  // the refused count is asked again smaller
    {"short_odd_sizes", 700, 700, {}, 1024, 1024, {}},
};

// Sizes that are no multiple of any chunk.
constexpr std::size_t down_size = 100003, up_size = 98765;

std::uint32_t word_at(const sim::bytes& f, std::size_t at) {
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | std::uint32_t(f[at + 3]) << 24;
}

// What the read requests asked for and the write requests carried, in order. Frames
// are 7E 01 LEN16 4B 3E SUB16 FD32 ...: a read then has its count, a write its offset
// and the data.
struct traffic {
    std::vector<std::uint32_t> asked, sent;
};

traffic traffic_of(const sim::phone_simulator& phone) {
    traffic out;
    for (const auto& f : phone.requests()) {
        if (f.size() < 21 || f[0] != 0x7E || f[1] != 0x01) continue;
        const int sub = f[6] | f[7] << 8;
        if (sub == efs_read) out.asked.push_back(word_at(f, 12));
        if (sub == efs_write) out.sent.push_back(std::uint32_t(f[2] | f[3] << 8) - 12);
    }
    return out;
}

std::string kind_name(const ::testing::TestParamInfo<phone_kind>& info) { return info.param.name; }
void PrintTo(const phone_kind& kind, std::ostream* out) { *out << kind.name; }

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class WindowChunks : public ::testing::TestWithParam<phone_kind> {
protected:
    void SetUp() override {
        const phone_kind& kind = GetParam();
        setup_ = std::make_unique<test::phone_and_frame>();
        test::phone_and_frame& setup = *setup_;
        setup.phone().set_read_limit(kind.max_read);
        setup.phone().set_write_limit(kind.max_write);
        setup.phone().set_refuse_large(kind.refuse_above);
        test::write_file(setup.host_path("/efs/data/odd.bin"), down_data);
        test::write_file(up_file, up_data);
    }
    // The chunk size forced at start-up stays for the process: the next test learns.
    void TearDown() override {
        setup_.reset();
        efs_mgr::instance()->set_forced_chunk(0);
    }

    // Connects, copies /efs/data/odd.bin to the PC with the list's popup and the copy
    // dialog, then drops up.bin onto the list and accepts its dialog; each copy is
    // compared whole on both sides.
    void copy_both_ways() {
        test::phone_and_frame& setup = *setup_;
        ASSERT_TRUE(setup.connect());
        ASSERT_TRUE(setup.open_directory("/efs"));
        ASSERT_TRUE(setup.open_directory("/efs/data"));
        CDetailListView* list = setup.frame().list_view();

        setup.phone().clear_requests();
        test::handle_modals([&](QWidget* w) {
            auto* edit = test::control<QLineEdit>(w, IDC_PATH);
            ASSERT_NE(edit, nullptr) << "not the copy dialog";
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, QString::fromStdString(down_file));
            QTest::mouseClick(test::control(w, IDOK), Qt::LeftButton);
        });
        test::right_click_row(list, "odd.bin", [](QMenu* menu) { test::choose(menu, "Copy Data &To PC"); });
        ASSERT_TRUE(setup.drain());
        EXPECT_EQ(test::read_file(down_file), down_data);
        down = traffic_of(setup.phone());

        setup.phone().clear_requests();
        bool accepted = false;
        test::handle_modals([&](QWidget* w) {
            QTest::mouseClick(test::control(w, IDOK), Qt::LeftButton);
            accepted = true;
        });
        ASSERT_TRUE(test::drop_files(list->viewport(), {QString::fromStdString(up_file)}));
        ASSERT_TRUE(wait_until([&] { return accepted; }));
        ASSERT_TRUE(setup.drain());
        EXPECT_EQ(test::read_file(setup.host_path("/efs/data/up.bin")), up_data);
        up = traffic_of(setup.phone());
        ASSERT_FALSE(down.asked.empty());
        ASSERT_FALSE(up.sent.empty());
    }

    // Made in SetUp, after whatever a test starts before the window.
    std::unique_ptr<test::phone_and_frame> setup_;
    test::scratch_dir local;
    const std::string down_file = local.path() + "/odd.bin";
    const std::string up_file = local.path() + "/up.bin";
    const std::string down_data = test::random_bytes(down_size, 21);
    const std::string up_data = test::random_bytes(up_size, 22);
    traffic down, up;
};

INSTANTIATE_TEST_SUITE_P(Phones, WindowChunks, ::testing::ValuesIn(kinds), kind_name);

TEST_P(WindowChunks, CopiesArriveWholeAndTheSizeLearntIsLoggedOncePerDirection) {
    const phone_kind& kind = GetParam();
    test::test_trace_log log("window-chunk-");
    copy_both_ways();
    ASSERT_FALSE(HasFatalFailure());

    // The first read asks for the largest chunk and every later one for the size
    // learnt (after a refusal, from the smaller count asked again on); a capping
    // phone so costs no exchange more than 1 KiB reads would.
    EXPECT_EQ(down.asked.front(), efs_max_read_chunk);
    for (std::size_t i = 1; i < down.asked.size(); ++i) EXPECT_EQ(down.asked[i], kind.read_learnt) << "read " << i;
    if (kind.extra_reads) {
        EXPECT_EQ(down.asked.size(), (down_size + 1023) / 1024 + *kind.extra_reads);
    }
    EXPECT_EQ(up.sent.front(), efs_max_write_chunk);
    for (std::size_t i = 1; i < up.sent.size(); ++i) EXPECT_LE(up.sent[i], kind.write_learnt) << "write " << i;
    if (kind.read_learnt == efs_max_read_chunk) {
        // Far fewer exchanges than 1 KiB requests would need.
        EXPECT_LE(down.asked.size() * 4, down_size / 1024);
        EXPECT_LE(up.sent.size() * 3, up_size / 1024);
    }

    const std::string text = log.text();
    EXPECT_EQ(count_of(text, "read chunk size learnt: " + std::to_string(kind.read_learnt) + " bytes"), 1u) << text;
    EXPECT_EQ(count_of(text, "write chunk size learnt: " + std::to_string(kind.write_learnt) + " bytes"), 1u) << text;
    EXPECT_EQ(count_of(text, "read chunk size learnt"), 1u);
    EXPECT_EQ(count_of(text, "write chunk size learnt"), 1u);
}

// The window with LUMO_CHUNK=1024 in the environment as the program started: the
// program's start-up reads it once, then the window is used.
class WindowChunksForced : public WindowChunks {
protected:
    void SetUp() override {
        {
            test::sysfs_fixture no_modules;
            test::scoped_env sysfs{"LUMO_SYSFS_ROOT", no_modules.root()};
            test::scoped_env chunk{"LUMO_CHUNK", "1024"};
            std::vector<std::string> args = {"lumo"};
            std::vector<char*> argv{args[0].data()};
            int argc = 1;
            CLumoApp app(argc, argv.data());
            ASSERT_TRUE(app.InitInstance());
        }
        WindowChunks::SetUp();
    }
};

TEST_P(WindowChunksForced, EveryRequestCarriesOneKibAndNothingIsLearnt) {
    test::test_trace_log log("window-chunk-");
    copy_both_ways();
    ASSERT_FALSE(HasFatalFailure());
    for (std::size_t i = 0; i < down.asked.size(); ++i) EXPECT_EQ(down.asked[i], 1024u) << "read " << i;
    for (std::size_t i = 0; i < up.sent.size(); ++i) EXPECT_LE(up.sent[i], 1024u) << "write " << i;
    EXPECT_EQ(up.sent.front(), 1024u);
    const std::string text = log.text();
    EXPECT_EQ(count_of(text, "chunk size learnt"), 0u) << text;
}


INSTANTIATE_TEST_SUITE_P(Phones, WindowChunksForced, ::testing::ValuesIn(kinds), kind_name);

}  // namespace
}  // namespace lumo
