/*
 * Turns three window commands into requests for the worker and brings its answers back to the
 * interface thread. A command checks the connection, asks for an archive and posts a heap record;
 * the worker then calls job_starting, job_file and job_ended while it runs, and one of the
 * finished methods with the outcome. A restore makes this trip twice: a compare posted with
 * for_restore set, then, from its outcome and the user's consent, the restore itself. m_kind, set
 * when a job starts, words the captions of its files.
 */
#include "ui/tree_jobs.h"

#include <QFile>
#include <QFileDialog>
#include <QStringList>

#include <filesystem>
#include <utility>

#include "efs/backup_archive.h"
#include "ui/detail_list_view.h"
#include "ui/dialog_process.h"
#include "ui/dialog_restore_plan.h"
#include "ui/dialog_tree_result.h"
#include "ui/download_folder.h"
#include "ui/efs_tree_view.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/tree_job_text.h"
#include "ui/ui_thread.h"
#include "ui/worker_post.h"

namespace lumo {
namespace {

// The whole phone: the window's jobs act on its root.
const char* const whole_phone = "/";

// Paths are bytes in the file system's encoding, so they go through QFile's conversion;
// QString::fromStdString, used for the report texts, would read them as UTF-8.
QString local_text(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The inverse of local_text, giving std::filesystem and the worker the name's bytes as the file
// system spells them.
std::string local_name(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

void show_report(CMainFrame* frame, const QString& title, const job_report& report) {
    switch (report.how) {
        // exec() runs its own event loop and returns once the dialog is closed, so the caller
        // waits here and other queued calls can run meanwhile.
        case job_report::end::done: {
            CDialogTreeResult dialog(frame, title, report.text, report.rows);
            dialog.exec();
            return;
        }
        case job_report::end::failed: {
            QStringList rows;
            for (const std::string& row : report.rows) rows << QString::fromStdString(row);
            // The rows become one text with a line for each; with no rows that text is empty.
            show_message_box(frame, QString::fromStdString(report.text), box_buttons::ok, rows.join('\n'));
            return;
        }
        case job_report::end::cancelled:
        case job_report::end::noted: frame->show_warning(report.text); return;
        case job_report::end::silent: return;
    }
}

std::string archive_name_for(const std::string& chosen) {
    archive_compression compression;
    // An empty name stays empty instead of becoming ".tar". The compression found is not used,
    // only whether the suffix is known: "phone.tar.gz" comes back as it is, "phone.bak" becomes
    // "phone.bak.tar".
    if (chosen.empty() || archive_compression_of(chosen, compression)) return chosen;
    return chosen + ".tar";
}

CTreeJobs::CTreeJobs(CMainFrame* frame) : QObject(frame), m_frame(frame) {}

std::unique_ptr<QFileDialog> CTreeJobs::make_archive_chooser() {
    auto dialog = std::make_unique<QFileDialog>(m_frame, QStringLiteral("Backup"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters({QStringLiteral("Backup archives (*.tar *.tar.gz *.tar.zst)"),
                            QStringLiteral("All files (*)")});
    // Added by the chooser to a name without a suffix, so "phone" is already "phone.tar" when the
    // chooser checks for an existing file.
    dialog->setDefaultSuffix(QStringLiteral("tar"));
    // OnBackup relies on the chooser's own overwrite question: it asks again only when
    // archive_name_for changed the name.
    dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog->setDirectory(local_text(download_folder()));
    dialog->selectFile(QStringLiteral("phone-backup.tar"));
    return dialog;
}

std::unique_ptr<QFileDialog> CTreeJobs::make_backup_chooser(const QString& caption) {
    auto dialog = std::make_unique<QFileDialog>(m_frame, caption);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({QStringLiteral("Backup archives (*.tar *.tar.gz *.tgz *.tar.zst *.tar.bz2 *.tar.xz)"),
                            QStringLiteral("All files (*)")});
    dialog->setDirectory(local_text(download_folder()));
    return dialog;
}

void CTreeJobs::OnBackup() {
    if (!connected_or_say_so(m_frame)) return;
    auto chooser = make_archive_chooser();
    if (chooser->exec() != QDialog::Accepted || chooser->selectedFiles().isEmpty()) return;
    const std::string chosen = local_name(chooser->selectedFiles().first());
    const std::string archive = archive_name_for(chosen);
    // The chooser asked about the name it was given; a name the suffix was added to is
    // asked about here.
    std::error_code error;
    // For "phone.bak" the chooser looked for that file, while the archive goes to "phone.bak.tar".
    // The error_code overload returns false on a failed lookup instead of throwing.
    if (archive != chosen && std::filesystem::exists(archive, error) &&
        show_message_box(m_frame, QStringLiteral("Replace %1?").arg(local_text(archive)), box_buttons::ok_cancel) !=
            box_answer::ok)
        return;
    // The record is plain new because post_to_worker takes ownership, on failure too; it must not
    // be touched after the post.
    auto* request = new efs_backup_request;
    request->phone_dir = whole_phone;
    request->archive_path = archive;
    request->port = m_frame->selected_port();
    // Two receivers: this object gets the job's calls and its outcome, the frame gets the progress
    // messages.
    request->window = this;
    request->notify_window = m_frame;
    post_to_worker(WM_EFS_BACKUP, request);
}

std::string CTreeJobs::choose_backup(const QString& caption) {
    auto chooser = make_backup_chooser(caption);
    // Cancelling and an empty selection both give "", which the callers take as nothing to do.
    if (chooser->exec() != QDialog::Accepted || chooser->selectedFiles().isEmpty()) return {};
    return local_name(chooser->selectedFiles().first());
}

void CTreeJobs::post_compare(const std::string& backup_path, bool for_restore) {
    auto* request = new efs_compare_request;
    request->backup_path = backup_path;
    request->phone_dir = whole_phone;
    // Comes back in the outcome, where compare_finished uses it to choose between showing the
    // differences and offering the restore.
    request->for_restore = for_restore;
    request->window = this;
    request->notify_window = m_frame;
    post_to_worker(WM_EFS_COMPARE, request);
}

void CTreeJobs::OnCompare() {
    if (!connected_or_say_so(m_frame)) return;
    const std::string backup = choose_backup(QStringLiteral("Compare with Backup"));
    if (!backup.empty()) post_compare(backup, false);
}

void CTreeJobs::OnRestore() {
    if (!connected_or_say_so(m_frame)) return;
    const std::string backup = choose_backup(QStringLiteral("Restore from Backup"));
    if (!backup.empty()) post_compare(backup, true);
}

// --- from the worker ---

void CTreeJobs::job_starting(std::uint64_t job, tree_job_kind kind, const std::string& subject) {
    // Blocks the worker until the lambda has run, so capturing the arguments by reference is
    // sound, and m_kind is set before the worker goes on to job_file.
    run_on_ui_thread(this, [&] {
        m_kind = kind;
        m_frame->job_started(job, QString::fromStdString(job_caption(kind, subject)));
    });
}

void CTreeJobs::job_file(std::uint64_t job, const std::string& phone_path, std::uint64_t number,
                         std::uint64_t files) {
    // Runs on the worker thread and reads m_kind without a lock; the blocking call in job_starting
    // is what orders that read after the write.
    m_frame->job_file_started(job, QString::fromStdString(job_file_caption(m_kind, phone_path, number, files)));
}

void CTreeJobs::job_ended(std::uint64_t job) { m_frame->transfer_ended(job); }

void CTreeJobs::backup_finished(backup_outcome outcome) {
    // The outcome moves into shared storage because the queued lambda runs after this method has
    // returned; capturing the parameter by reference would dangle.
    auto done = std::make_shared<backup_outcome>(std::move(outcome));
    // Queued rather than blocking, so the worker is free at once and does not wait for a dialog
    // the user may leave open. With this object as context, Qt drops the call if the object is
    // destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, done] {
            // The window may have begun to close between the queueing and this call; no dialog is
            // opened over it then.
            if (m_frame->closing()) return;
            show_report(m_frame, QStringLiteral("Backup"), backup_report(*done, m_frame->selected_port()));
        },
        Qt::QueuedConnection);
}

void CTreeJobs::compare_finished(compare_outcome outcome) {
    auto done = std::make_shared<compare_outcome>(std::move(outcome));
    QMetaObject::invokeMethod(
        this,
        [this, done] {
            if (m_frame->closing()) return;
            const job_report report = compare_report(*done, m_frame->selected_port());
            if (!done->for_restore) {
                show_report(m_frame, QStringLiteral("Compare with Backup"), report);
                return;
            }
            // A restore goes on only from a whole comparison.
            if (report.how != job_report::end::done) {
                show_report(m_frame, QStringLiteral("Restore from Backup"), report);
                return;
            }
            // Shares ownership of the outcome, which keeps the comparison alive while the plan
            // dialog is open.
            offer_restore(done);
        },
        Qt::QueuedConnection);
}

void CTreeJobs::offer_restore(const std::shared_ptr<compare_outcome>& compared) {
    CDialogRestorePlan dialog(m_frame, compared->backup_path, compared->phone_dir, compared->backup,
                              compared->compared);
    if (dialog.exec() != QDialog::Accepted) return;
    // The phone may have gone while the user read the plan.
    if (!connected_or_say_so(m_frame)) return;
    auto* request = new efs_restore_request;
    // Path and directory come from the outcome, not from a new choice, so the restore acts on the
    // very pair that was compared.
    request->backup_path = compared->backup_path;
    request->phone_dir = compared->phone_dir;
    request->backup = compared->backup;
    // Read while the dialog still exists, after the user accepted it.
    request->plan = dialog.plan();
    request->window = this;
    request->notify_window = m_frame;
    post_to_worker(WM_EFS_RESTORE, request);
}

void CTreeJobs::restore_finished(restore_outcome outcome) {
    auto done = std::make_shared<restore_outcome>(std::move(outcome));
    QMetaObject::invokeMethod(
        this,
        [this, done] {
            if (m_frame->closing()) return;
            // What the panes show may be gone or changed: listed again, behind the result.
            refresh_panes();
            show_report(m_frame, QStringLiteral("Restore from Backup"), restore_report(*done, m_frame->selected_port()));
        },
        Qt::QueuedConnection);
}

void CTreeJobs::refresh_panes() {
    if (!main_frame_connected()) return;
    // The root first, for folders the restore made or removed at the top; then the
    // directory the list shows, with the totals.
    if (m_frame->list_view()->m_strListedPath != whole_phone) m_frame->tree_view()->RefreshDirectory(whole_phone);
    m_frame->OnRefresh();
}

}  // namespace lumo
