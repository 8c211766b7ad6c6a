// The progress of a job over many files, as one transfer: the window's progress
// window hears WM_EFS_PROGRESS_BEGIN once with the bytes of the whole job, steps
// counted from the job's start, and WM_EFS_PROGRESS_END once at its end, whatever
// each file's copy posts on its own.
#pragma once

#include <cstdint>

#include "platform/message_window.h"

namespace lumo {

class job_progress : public message_window {
public:
    // `window` receives the job's messages; nullptr: nobody listens.
    explicit job_progress(message_window* window) : window_(window) {}

    // The job's files are known: `bytes` in all. Posts the job's BEGIN; again once the
    // total is known, after a first BEGIN with 0 while the files are being found.
    void begin(std::uint64_t bytes);
    // Posts the job's END, when it has begun.
    void end();
    // Bytes counted so far, over every file.
    std::uint64_t done() const { return before_ + current_; }

    // What one file's copy posts: its BEGIN and END are taken in, its steps go on
    // counted from the job's start.
    bool post_message(std::uint32_t message, wparam_t wparam, lparam_t lparam) override;
    lparam_t send_message(std::uint32_t message, wparam_t wparam, lparam_t lparam) override;

private:
    message_window* window_;
    bool begun_ = false;
    std::uint64_t before_ = 0;   // the bytes of the files finished
    std::uint64_t current_ = 0;  // the bytes of the file under way
};

}  // namespace lumo
