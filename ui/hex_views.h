// CHexViews: "Hex View" on a file row, and the saves of its editor.
//
// Opening posts a read of the file to the worker (worker/file_view_jobs.h), which
// alone talks to the phone; the frame's progress window shows it, and its Cancel
// stops it. A file larger than hex_view_max_bytes is not read: the user is told its
// size. Once the bytes are in, a CDialogHexView shows them.
//
// A save writes the edited bytes to a temporary local file and posts it; the worker
// replaces the phone file safely and reads it back. The answer names the file and
// says whether the read-back matched; the list is then listed again.
#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <map>
#include <string>

#include "worker/file_view_jobs.h"

namespace lumo {

class CDialogHexView;
class CMainFrame;

constexpr std::uint64_t hex_view_max_bytes = 16u << 20;  // larger files are not opened
constexpr std::uint64_t hex_edit_max_bytes = 64u << 10;  // larger files are not edited

class CHexViews : public QObject, public file_view_window {
    Q_OBJECT

public:
    explicit CHexViews(CMainFrame* frame);

    // Reads `phone_path` and opens its hex view ("Not connected" while disconnected).
    void open(const std::string& phone_path);
    // Posts the save of `bytes` in place of the view's file; false when it could not be
    // posted (the user has been told why).
    bool save(CDialogHexView* view, const QByteArray& bytes);

    // file_view_window, called on the worker thread.
    void view_job_starting(std::uint64_t job, bool saving, const std::string& phone_path) override;
    void view_job_ended(std::uint64_t job) override;
    void file_read(file_read_outcome outcome) override;
    void edit_saved(edit_save_outcome outcome) override;

private:
    void show_read(const file_read_outcome& outcome);
    void show_saved(const edit_save_outcome& outcome);

    CMainFrame* m_frame;
    std::uint64_t m_nextTicket = 1;
    std::map<std::uint64_t, QPointer<CDialogHexView>> m_saving;  // by ticket
};

}  // namespace lumo
