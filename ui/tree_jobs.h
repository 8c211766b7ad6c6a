// CTreeJobs: File > Backup..., Compare with Backup... and Restore from Backup...
//
// Each command asks for the archive with a file chooser, then posts the job to the
// worker (worker/tree_jobs.h), which alone talks to the phone. While it runs, the
// frame's progress window names the file under way and counts the bytes of all of
// them; its Cancel stops the job. When the job ends the result is shown: the
// backup's counts and the entries it could not read, the comparison's differences
// one a row, the restore's counts and failures. A restore first compares, then shows
// what it will write and delete (CDialogRestorePlan) and changes nothing until the
// user presses Restore; afterwards the panes are listed again. The whole phone ("/")
// is backed up, compared and restored.
//
// Commands chosen while not connected say "Not connected", as every command does.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

#include "worker/tree_jobs.h"

class QFileDialog;

namespace lumo {

class CMainFrame;
struct job_report;

// Shows how a job ended: its result dialog, a failure's box, or a word in the status
// bar for a job the user cancelled or one with nothing to read through.
void show_report(CMainFrame* frame, const QString& title, const job_report& report);

// The archive a chosen name stands for: a name ending in a suffix the archives know
// (.tar, .tar.gz, .tar.zst, ...) as it is, any other with ".tar" added.
std::string archive_name_for(const std::string& chosen);

class CTreeJobs : public QObject, public tree_job_window {
    Q_OBJECT

public:
    explicit CTreeJobs(CMainFrame* frame);

    void OnBackup();
    void OnCompare();
    void OnRestore();

    // The choosers the commands run: where to write an archive, which one to read.
    std::unique_ptr<QFileDialog> make_archive_chooser();
    std::unique_ptr<QFileDialog> make_backup_chooser(const QString& caption);

    // tree_job_window, called on the worker thread.
    void job_starting(std::uint64_t job, tree_job_kind kind, const std::string& subject) override;
    void job_file(std::uint64_t job, const std::string& phone_path, std::uint64_t number,
                  std::uint64_t files) override;
    void job_ended(std::uint64_t job) override;
    void backup_finished(backup_outcome outcome) override;
    void compare_finished(compare_outcome outcome) override;
    void restore_finished(restore_outcome outcome) override;

private:
    // The archive chosen to read, in the local encoding; "" when the user cancelled.
    std::string choose_backup(const QString& caption);
    void post_compare(const std::string& backup_path, bool for_restore);
    // Shows the plan; posts the restore once the user agrees.
    void offer_restore(const std::shared_ptr<compare_outcome>& compared);
    void refresh_panes();

    CMainFrame* m_frame;
    tree_job_kind m_kind = tree_job_kind::backup;  // of the job under way
};

}  // namespace lumo
