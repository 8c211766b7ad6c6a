// A trace log of the running test's own: a file in the working folder named after
// the test, empty at the start; log.txt is the log again once it is gone.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "pty_peer.h"
#include "transport/trace_log.h"

namespace lumo::test {

class test_trace_log {
public:
    // "<prefix><test name>.txt", without echo of the time stamps.
    explicit test_trace_log(const std::string& prefix)
        : path_(prefix + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt") {
        std::replace(path_.begin(), path_.end(), '/', '_');  // parameterised tests' names have one
        std::remove(path_.c_str());
        trace_log_close();
        trace_log_set_path(path_);
        trace_log_set_echo(timestamp_echo::none);
    }
    ~test_trace_log() {
        trace_log_close();
        trace_log_set_path("log.txt");
    }
    test_trace_log(const test_trace_log&) = delete;
    test_trace_log& operator=(const test_trace_log&) = delete;

    const std::string& path() const { return path_; }
    // What has been logged so far.
    std::string text() {
        trace_log_close();
        return read_file(path_);
    }

private:
    std::string path_;
};

}  // namespace lumo::test
