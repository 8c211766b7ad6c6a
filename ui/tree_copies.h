// CTreeCopies: files and whole folders copied between the PC and the phone as one job
// (worker/copy_jobs.h), with modes and links kept.
//
// - Copy File To Phone... (the File menu and the list's popup) asks for files and
//   folders with a chooser, several at once, and copies them into the directory the
//   list shows; a folder dropped onto the list goes the same way.
// - Copy Data To PC on directory rows copies the selected rows, trees and all, into a
//   folder the user chooses.
// - A drag out of the list first copies the dragged rows into a staging folder of its
//   own (stage), so that the drag can offer them as local files.
//
// Names that are there already are asked about first (Replace, Skip, Apply to all),
// the phone's side from the rows the list shows. While a job runs the frame's progress
// window names the file under way with its number of all of them and counts the bytes
// of the whole job; its Cancel stops the job between two chunks. When the job ends
// the window says what was copied in the status bar, or lists what failed; an upload
// then has the directory and the totals listed again.
//
// Commands chosen while not connected say "Not connected", as every command does.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "worker/copy_jobs.h"

class QFileDialog;

namespace lumo {

class CMainFrame;

class CTreeCopies : public QObject, public copy_job_window {
    Q_OBJECT

public:
    explicit CTreeCopies(CMainFrame* frame);

    // Copy File To Phone...: the chooser, then upload into the listed directory.
    void OnCopyToPhone();
    // The chooser it runs: existing files and folders, several at once. Open takes a
    // selected folder as chosen; a double-click goes into it.
    std::unique_ptr<QFileDialog> make_upload_chooser();
    // The PC entries `local_paths` into the phone directory `directory`, after the
    // questions about names there already. A protected directory refuses them.
    void upload(const std::string& directory, const std::vector<std::string>& local_paths);

    // The phone entries `phone_paths` into a folder the user chooses.
    void download_to_chosen_folder(const std::vector<std::string>& phone_paths);
    // The chooser it runs: one existing folder.
    std::unique_ptr<QFileDialog> make_folder_chooser();

    // The phone entries `phone_paths` into the new folder `folder`, without questions,
    // and returns once the job has ended (the window stays live meanwhile): true when
    // every entry arrived whole. Failures are shown as after any copy.
    bool stage(const std::vector<std::string>& phone_paths, const std::string& folder);

    // copy_job_window, called on the worker thread.
    void job_starting(std::uint64_t job, tree_job_kind kind, const std::string& subject) override;
    void job_file(std::uint64_t job, const std::string& phone_path, std::uint64_t number,
                  std::uint64_t files) override;
    void job_ended(std::uint64_t job) override;
    void copy_finished(copy_outcome outcome) override;

private:
    using finish = std::function<void(const copy_outcome&)>;
    // Posts the copy; `then` runs on this thread with its outcome. Returns the
    // request's ticket; 0 when it could not be posted.
    std::uint64_t post_copy(bool to_phone, std::vector<std::string> sources, const std::string& destination, finish then);
    void show_outcome(const copy_outcome& outcome);

    CMainFrame* m_frame;
    tree_job_kind m_kind = tree_job_kind::upload;  // of the copy under way
    std::uint64_t m_lastTicket = 0;
    std::map<std::uint64_t, finish> m_waiting;  // by ticket
};

}  // namespace lumo
