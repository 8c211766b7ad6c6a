// Copies of files and whole folders between the phone and the PC, run by the worker
// for the window as one job (worker/tree_jobs.h): uploads chosen in a file chooser or
// dropped onto the list, folders copied to the PC, and the downloads a drag out of
// the list offers to the desktop.
//
// The entries go through efs/'s tree copies (push_entries, pull_entries) with modes
// and links kept (tree_options::archive). Before the first byte the job finds what it
// will carry, so the progress window hears one WM_EFS_PROGRESS_BEGIN with the bytes of
// every file and names each file with its number of all of them. Cancel stops the job
// between two chunks: the files already copied stay whole, and the one under way is
// removed again (efs/file_copies.h), on the phone and on the PC alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "efs/tree_copy.h"
#include "worker/tree_jobs.h"

namespace lumo {

class message_window;

// How a copy job ended.
struct copy_outcome {
    std::uint64_t ticket = 0;  // the request's
    bool to_phone = false;
    std::vector<std::string> sources;
    std::string destination_dir;
    tree_result result;
    // Each entry that failed or was left out, in efs/'s words.
    std::vector<std::string> failures;
    // The window has already been told that the phone is gone (or the port is closed).
    bool phone_gone = false;
};

// The window's side of copy jobs.
class copy_job_window : public job_window {
public:
    // The result, handed over once the job has ended; returns at once.
    virtual void copy_finished(copy_outcome outcome) = 0;
};

// WM_EFS_COPY_ENTRIES: `sources` (PC paths to the phone, phone paths to the PC) into
// the folder `destination_dir` on the other side, each under its own name.
struct efs_copy_request {
    std::uint64_t ticket = 0;  // the window's own number of the request, handed back in the outcome
    bool to_phone = false;
    std::vector<std::string> sources;
    std::string destination_dir;
    std::string port;  // the port's name, for the words of a phone that gave no reply
    copy_job_window* window = nullptr;
    message_window* notify_window = nullptr;  // the progress messages
};

void on_copy_entries(const efs_copy_request& request);

}  // namespace lumo
