// Each trace record echoed whole on standard error, with the time it was made: what
// the command-line tool shows with -v, with or without a log file.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "test_trace_log.h"
#include "transport/trace_log.h"

namespace lumo {
namespace {

class TraceEcho : public ::testing::Test {
protected:
    void TearDown() override { trace_log_set_record_echo(false); }

    // What the records of `write` put on standard error.
    template <typename Write>
    static std::string echoed(Write write) {
        ::testing::internal::CaptureStderr();
        write();
        return ::testing::internal::GetCapturedStderr();
    }

    test::test_trace_log trace{"echo-"};
};

TEST_F(TraceEcho, EveryRecordGoesWholeToStandardErrorAfterItsTime) {
    trace_log_set_record_echo(true);
    const std::string text = echoed([] {
        trace_log(log_info, "rx_data", 12, "Received %d bytes", 4);
        trace_log(log_error, "port_connect", 7, "Failed to open com port handle");
        trace_log(log_event, "ignored", 1, "an event");
        trace_log(9, "f", 1, "no such level");
    });
    const std::string stamp = R"(\d\d:\d\d:\d\d\.\d\d\d )";
    EXPECT_TRUE(std::regex_match(text, std::regex(stamp + "INFO: function: rx_data:12 Received 4 bytes\n" + stamp +
                                                  "ERROR: function: port_connect:7 Failed to open com port handle\n" +
                                                  stamp + "EVENT: an event\n")))
        << text;
    // The file gets the same records, as ever.
    EXPECT_EQ(trace.text(),
              "INFO: function: rx_data:12 Received 4 bytes\n\n"
              "ERROR: function: port_connect:7 Failed to open com port handle\n\nEVENT: an event\n\n");
}

TEST_F(TraceEcho, EchoesWithoutAFileAndIsQuietWhenOff) {
    trace_log_set_path("");
    trace_log_set_record_echo(true);
    EXPECT_TRUE(trace_log_wanted());
    const std::string on = echoed([] { trace_log(log_warning, "f", 3, "to the console only"); });
    EXPECT_NE(on.find(" WARNING: function: f:3 to the console only\n"), std::string::npos) << on;

    trace_log_set_record_echo(false);
    EXPECT_FALSE(trace_log_wanted()) << "nothing would be written anywhere";
    EXPECT_EQ(echoed([] { trace_log(log_warning, "f", 3, "nowhere"); }), "");
}

}  // namespace
}  // namespace lumo
