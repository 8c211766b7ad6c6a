// The progress bar and summary lines of a transfer, with a clock the test moves.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "cli/cli_progress.h"

namespace lumo::cli {
namespace {

using namespace std::chrono_literals;

// Checks the text made for a transfer in two ways: rates and summaries as plain function results,
// the bar through a fixture. The fixture gives the bar an in-memory stream as its terminal and a
// clock that reads the member now. A test posts a begin message, advances now, posts steps, then
// reads the stream back split at carriage returns. Elapsed time thus comes from the test alone,
// which makes rates, redraw counts and time to go exact.
TEST(Progress, RatesUseTheLargestUnitThatKeepsOneOrMore) {
    EXPECT_EQ(rate_text(0, 1), "0.0 B/s");
    EXPECT_EQ(rate_text(1023, 1), "1023.0 B/s");
    EXPECT_EQ(rate_text(1024, 1), "1.0 KiB/s");
    EXPECT_EQ(rate_text(3 << 20, 2), "1.5 MiB/s");
    EXPECT_EQ(rate_text(5ull << 30, 1), "5.0 GiB/s");
    EXPECT_EQ(rate_text(100, 0), "- B/s");
}

TEST(Progress, SummaryNamesTheFileWithMillisecondsForFastTransfers) {
    EXPECT_EQ(transfer_summary("/efs/a.bin", 1048576, 0.081), "/efs/a.bin: 1048576 bytes in 0.081 s (12.3 MiB/s)");
    // The seconds round to 0.000 in print but are not zero, so the rate is 0.0 B/s and not the
    // dash of a zero duration.
    EXPECT_EQ(transfer_summary("x", 0, 0.0004), "x: 0 bytes in 0.000 s (0.0 B/s)");
}

class ProgressBar : public ::testing::Test {
protected:
    void SetUp() override { out = ::open_memstream(&buffer, &size); }
    void TearDown() override {
        // A test may have closed the stream itself and set out to null. The buffer is freed only
        // after the close, since the stream owns it until then.
        if (out) std::fclose(out);
        std::free(buffer);
    }

    progress_display::settings terminal(int columns = 100) {
        progress_display::settings how;
        how.out = out;
        how.terminal = true;
        how.columns = columns;
        how.now = [this] { return now; };
        return how;
    }
    // What has been drawn, each redraw on a line of its own.
    std::vector<std::string> redraws() {
        // An open_memstream updates buffer and size only on a flush or close, so reading them
        // earlier would give old values.
        std::fflush(out);
        std::vector<std::string> lines;
        const std::string text(buffer, size);
        for (std::size_t at = 0; (at = text.find('\r', at)) != std::string::npos;) {
            const std::size_t end = text.find('\r', at + 1);
            lines.push_back(text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
            // Stopping on the next carriage return lets the following search find it as the start
            // of the next redraw.
            at = end == std::string::npos ? text.size() : end;
        }
        return lines;
    }

    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = nullptr;
    progress_display::clock::time_point now{};
};

TEST_F(ProgressBar, RedrawsAtMostTenTimesASecond) {
    progress_display bar("/efs/a.bin", terminal());
    bar.post_message(WM_EFS_PROGRESS_BEGIN, 100000, 0);
    // Steps every 10 ms for a second: the first one draws, then one per 100 ms.
    for (int step = 1; step <= 100; ++step) {
        now += 10ms;
        bar.post_message(WM_EFS_PROGRESS_STEP, step * 1000, 0);
    }
    // Draws fall at 10, 110, ... 910 ms, which makes ten; the next would be due at 1010 ms.
    EXPECT_EQ(bar.redraws(), 10u);
    EXPECT_EQ(redraws().size(), 10u);
    bar.clear();
    std::fclose(out);
    out = nullptr;
    EXPECT_EQ(std::string(buffer, size).substr(size - 4), "\r\033[K") << "the bar is cleared at the end";
}

TEST_F(ProgressBar, ShowsTheNameTheBytesTheRateAndTheTimeToGo) {
    progress_display bar("/efs/a.bin", terminal());
    bar.post_message(WM_EFS_PROGRESS_BEGIN, 10240, 0);
    now += 2s;
    bar.post_message(WM_EFS_PROGRESS_STEP, 4096, 0);  // 2 KiB/s: 3 s to go
    const std::vector<std::string> lines = redraws();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "/efs/a.bin  40% [########............] 4096/10240 bytes 2.0 KiB/s ETA 0:03\033[K");
}

TEST_F(ProgressBar, ALongNameKeepsItsEndAndTheLineFitsTheTerminal) {
    const std::string name = "/efs/" + std::string(100, 'd') + "/the-file.bin";
    progress_display bar(name, terminal(60));
    bar.post_message(WM_EFS_PROGRESS_BEGIN, 0, 0);  // size unknown: no percentage
    now += 1s;
    bar.post_message(WM_EFS_PROGRESS_STEP, 2048, 0);
    const std::vector<std::string> lines = redraws();
    ASSERT_EQ(lines.size(), 1u);
    const std::string line = lines[0].substr(0, lines[0].size() - 3);  // without the erase
    // One column of the 60 stays free. The figures take 21 characters, leaving 38 for the name:
    // three dots, 22 of the d's and the 13 of "/the-file.bin".
    EXPECT_EQ(line.size(), 59u);
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\.\.\.d+/the-file\.bin 2048 bytes 2\.0 KiB/s)"))) << line;
}

TEST_F(ProgressBar, NothingIsDrawnWhenStandardErrorIsNoTerminal) {
    progress_display::settings how = terminal();
    how.terminal = false;
    progress_display bar("/efs/a.bin", how);
    bar.post_message(WM_EFS_PROGRESS_BEGIN, 10, 0);
    now += 1s;
    bar.post_message(WM_EFS_PROGRESS_STEP, 5, 0);
    bar.clear();
    std::fflush(out);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(bar.seconds(), 1.0);
}

}  // namespace
}  // namespace lumo::cli
