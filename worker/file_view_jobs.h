// Reading a phone file into the window's hex view and writing an edited copy back,
// run by the worker for the window: the requests, what the window hears while they
// run and the outcomes it is handed when they end.
//
// Each job is numbered like a copy (worker/transfer_cancel.h): cancel_transfer with
// its number stops it between two chunks. Progress goes to the request's
// notify_window as for a copy (WM_EFS_PROGRESS_BEGIN, _STEP, _END).
//
// A read first asks the file's size and refuses a file larger than the request's
// limit without reading it. A save is an upload of the edited bytes (a local file)
// through the safe replace, read back and compared before it takes the file's place:
// a save that fails or differs leaves the phone file as it was.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace lumo {

class message_window;

struct file_read_outcome {
    enum class end {
        read,       // `data` holds the whole file
        too_large,  // `size` is over the limit: nothing was read
        failed,     // `reason` says why, in the phone's words
        cancelled,  // the user stopped it
        silent,     // the window was told that the phone is gone, or the port is closed
    };
    std::string phone_path;
    end how = end::failed;
    std::uint64_t size = 0;  // as the phone told it
    std::string data;
    std::string reason;
};

struct edit_save_outcome {
    enum class end { saved, failed, cancelled, silent };  // saved: written and read back equal
    std::uint64_t ticket = 0;  // the request's
    std::string phone_path;
    std::uint64_t bytes = 0;
    end how = end::failed;
    std::string reason;  // failed: why; a difference read back names its first byte
};

// The window's side. The worker calls these on its own thread.
class file_view_window {
public:
    virtual ~file_view_window() = default;
    // Job `job` reads (or, `saving`, writes) `phone_path`; its Cancel stops it from now
    // on. Returns once the window knows.
    virtual void view_job_starting(std::uint64_t job, bool saving, const std::string& phone_path) = 0;
    // The job has ended and cleaned up after itself; returns once the window knows.
    virtual void view_job_ended(std::uint64_t job) = 0;
    // The outcomes, handed over once the job has ended; these return at once.
    virtual void file_read(file_read_outcome outcome) = 0;
    virtual void edit_saved(edit_save_outcome outcome) = 0;
};

// WM_EFS_READ_FOR_VIEW: the whole phone file, when it is at most `max_bytes` long.
struct efs_read_view_request {
    std::string phone_path;
    std::uint64_t max_bytes = 0;
    file_view_window* window = nullptr;
    message_window* notify_window = nullptr;
};

// WM_EFS_SAVE_EDIT: the local file `local_path` (the edited bytes) in place of the
// phone file `phone_path`. The local file belongs to the request: it is removed when
// the record is freed, whether the request ran or not.
struct efs_save_edit_request {
    efs_save_edit_request(std::string phone, std::string local, std::uint64_t ticket_, file_view_window* window_,
                          message_window* notify)
        : phone_path(std::move(phone)), local_path(std::move(local)), ticket(ticket_), window(window_),
          notify_window(notify) {}
    ~efs_save_edit_request();
    efs_save_edit_request(const efs_save_edit_request&) = delete;
    efs_save_edit_request& operator=(const efs_save_edit_request&) = delete;

    std::string phone_path;
    std::string local_path;
    std::uint64_t ticket = 0;  // handed back in the outcome
    file_view_window* window = nullptr;
    message_window* notify_window = nullptr;
};

void on_read_for_view(const efs_read_view_request& request);
void on_save_edit(const efs_save_edit_request& request);

}  // namespace lumo
