/*
 * Runs on the interface thread the dialogs and bookkeeping for copies between the PC and the
 * phone. A command collects its sources, ask_about_existing drops the ones the user skips, and
 * post_copy hands the rest to the worker with a callback kept in m_waiting under the request's
 * ticket. The worker reports back through job_starting, job_file, job_ended and copy_finished; the
 * last queues the outcome to the interface thread, where the callback is taken out of the map and
 * run. stage is the one caller that waits for its callback, in a nested event loop, and so must
 * withdraw it if it gives up.
 */
#include "ui/tree_copies.h"

#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

#include <sys/stat.h>

#include <optional>
#include <utility>

#include "efs/phone_path.h"
#include "ui/detail_list_view.h"
#include "ui/dialog_process.h"
#include "ui/download_folder.h"
#include "ui/efs_tree_view.h"
#include "ui/entry_text.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/phone_dir.h"
#include "ui/tree_job_text.h"
#include "ui/tree_jobs.h"
#include "ui/ui_thread.h"
#include "ui/worker_post.h"

namespace lumo {
namespace {

// Local names go through Qt's file name encoding in both directions, here and in local_name, so
// that a path from the chooser turns back into the bytes that lstat and the worker need.
QString local_text(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

std::string local_name(const QString& path) { return QFile::encodeName(path).toStdString(); }

// A file chooser that takes folders as well as files: Open with folders selected
// chooses them, where the plain chooser would go into the first.
class entry_chooser : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // Decides between taking the selection as it is and leaving it to the base class, which would
    // go into a selected folder instead of returning it. A selection without folders gets the base
    // class's usual checks.
    void accept() override {
        const QStringList chosen = selectedFiles();
        bool folders = false;
        for (const QString& path : chosen) {
            const QFileInfo info(path);
            // exists() follows links, so a link whose target is gone needs the isSymLink() test to
            // count as an entry.
            if (!info.exists() && !info.isSymLink()) return QFileDialog::accept();  // says what is wrong
            folders = folders || info.isDir();
        }
        // The folder the chooser shows, with nothing picked in it, is not chosen.
        if (folders && !(chosen.size() == 1 && QFileInfo(chosen.front()) == QFileInfo(directory().absolutePath()))) {
            // done() closes the dialog without the base accept(), so the folders stay in
            // selectedFiles() for the caller.
            done(QDialog::Accepted);
            return;
        }
        QFileDialog::accept();
    }
};

// A local entry by itself (a link is not followed).
std::optional<struct stat> local_entry(const std::string& path) {
    struct stat st {};
    // Every failure of lstat, not just a missing entry, comes back as nothing;
    // download_to_chosen_folder then copies without a question.
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

// Keeps the low 32 bits and reads them as signed: 2147483647 stays as it is, 2147483648 becomes
// -2147483648.
std::int32_t local_mtime(const struct stat& st) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(st.st_mtime));
}

// Asks about each destination that is there already: Replace, Skip (each, or all of
// them), Cancel. Returns the sources to copy, or nothing when the user cancelled.
template <typename Question>
std::optional<std::vector<std::string>> ask_about_existing(QWidget* parent, const std::vector<std::string>& sources,
                                                            Question&& question) {
    std::vector<std::string> chosen;
    // Unset while each entry is still asked about, true after Replace for all, false after Skip
    // for all. With a, b and c all there already, Replace for a and then Skip all for b returns
    // only a, and c is dropped without a question.
    std::optional<bool> replace_all;
    for (const std::string& source : sources) {
        // Called for each source even after an answer for all, because no text means there is
        // nothing in the way: such a source is copied even after Skip all.
        const std::optional<std::string> asked = question(source);
        if (!asked) {
            chosen.push_back(source);
            continue;
        }
        if (!replace_all) {
            // A break leaves only the switch and reaches the push below; a continue goes on to the
            // next source, which leaves this one out.
            switch (show_message_box(parent, QString::fromStdString(*asked), box_buttons::skip_replace)) {
                case box_answer::cancel: return std::nullopt;
                case box_answer::skip: continue;
                case box_answer::skip_all: replace_all = false; continue;
                case box_answer::ok_all: replace_all = true; break;
                case box_answer::ok: break;
            }
        }
        // Unset here means that this one entry was just answered with Replace, since Cancel and
        // Skip have already left, so it counts as true.
        if (replace_all.value_or(true)) chosen.push_back(source);
    }
    return chosen;
}

// The question for an entry that is there already: both sides when both are files,
// otherwise what a copy onto a folder (or into one) does.
std::string existing_question(const copy_side& target, bool target_file, const copy_side& source, bool source_file) {
    // A folder or a link on either side, or a side whose type could not be found out, gets the
    // general wording below, which gives no sizes or times.
    if (target_file && source_file) return replace_question(target, source);
    const char* const side = target.on_phone ? "on the phone" : "on the PC";
    return target.path + " exists " + side + ". Copy " + source.path +
           " onto it? What has the same names is replaced.";
}

}  // namespace

CTreeCopies::CTreeCopies(CMainFrame* frame) : QObject(frame), m_frame(frame) {}

std::unique_ptr<QFileDialog> CTreeCopies::make_upload_chooser() {
    auto dialog = std::make_unique<entry_chooser>(m_frame, QStringLiteral("Copy File To Phone"));
    // The window's own chooser: only it can take folders and files at once.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    // With the open mode and ExistingFiles several entries can be picked; entry_chooser::accept is
    // what lets folders be among them.
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(QStringLiteral("All files and folders (*)"));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Copy"));
    dialog->setDirectory(local_text(download_folder()));
    return dialog;
}

std::unique_ptr<QFileDialog> CTreeCopies::make_folder_chooser() {
    auto dialog = std::make_unique<QFileDialog>(m_frame, QStringLiteral("Copy Data To PC"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setDirectory(local_text(download_folder()));
    return dialog;
}

void CTreeCopies::OnCopyToPhone() {
    if (!connected_or_say_so(m_frame)) return;
    // The directory the list shows, as when the chooser opened.
    const std::string directory = m_frame->list_view()->m_strListedPath;
    // An empty path means that the list shows no directory, so there is no destination to copy
    // into.
    if (directory.empty()) {
        show_message_box(m_frame, QStringLiteral("Open a directory of the phone first: the files are copied into "
                                                 "the directory the list shows."));
        return;
    }
    auto chooser = make_upload_chooser();
    if (chooser->exec() != QDialog::Accepted) return;
    std::vector<std::string> chosen;
    for (const QString& path : chooser->selectedFiles()) chosen.push_back(local_name(path));
    if (!chosen.empty()) upload(directory, chosen);
}

void CTreeCopies::upload(const std::string& directory, const std::vector<std::string>& local_paths) {
    // Checked again although OnCopyToPhone has done so: the connection can end while the chooser
    // is open.
    if (!connected_or_say_so(m_frame) || directory.empty() || local_paths.empty()) return;
    if (is_protected_dir(dir_name_of(directory))) {
        show_message_box(m_frame, QStringLiteral("Cann't transfer file to protected directory!"));
        return;
    }
    CDetailListView* list = m_frame->list_view();
    // The rows describe only the directory listed now. For another destination they would give
    // wrong answers, so no question is asked at all.
    const bool shown = list->m_strListedPath == directory;
    const auto chosen = ask_about_existing(m_frame, local_paths, [&](const std::string& local) -> std::optional<std::string> {
        if (!shown) return std::nullopt;  // nothing known of it: each copy replaces what it meets
        const std::string name = file_name_of(local);
        const QTreeWidgetItem* row = nullptr;
        for (int i = 0; i < list->topLevelItemCount() && !row; ++i)
            if (row_name(list->topLevelItem(i)) == name) row = list->topLevelItem(i);
        if (!row) return std::nullopt;
        // If the PC entry cannot be read, its size and time become 0 and it does not count as a
        // file, which leads to the general wording; the copy itself is still requested.
        const std::optional<struct stat> st = local_entry(local);
        const copy_side phone{join_phone_path(directory, name), row_file_size(row), row_file_mtime(row), true};
        const copy_side pc{local, st ? static_cast<std::uint64_t>(st->st_size) : 0, st ? local_mtime(*st) : 0, false};
        return existing_question(phone, row_type(row) == entry_file, pc, st && S_ISREG(st->st_mode));
    });
    // Cancel gives no list and skipping everything gives an empty one; neither starts a job.
    if (!chosen || chosen->empty()) return;
    // The directory is captured by value because the callback runs long after this call has
    // returned.
    post_copy(true, *chosen, directory, [this, directory](const copy_outcome& outcome) {
        show_outcome(outcome);
        // What the list shows of the directory, and the totals, have changed.
        if (!main_frame_connected()) return;
        // Done whatever the outcome, since a copy that was cancelled or failed in part may still
        // have put files there.
        if (CEFSTreeView* tree = m_frame->tree_view()) tree->RefreshDirectory(directory);
        m_frame->RefreshTotals();
    });
}

void CTreeCopies::download_to_chosen_folder(const std::vector<std::string>& phone_paths) {
    if (!connected_or_say_so(m_frame) || phone_paths.empty()) return;
    auto chooser = make_folder_chooser();
    if (chooser->exec() != QDialog::Accepted || chooser->selectedFiles().isEmpty()) return;
    const std::string folder = local_name(chooser->selectedFiles().first());
    CDetailListView* list = m_frame->list_view();
    const auto chosen = ask_about_existing(m_frame, phone_paths, [&](const std::string& phone) -> std::optional<std::string> {
        // The check has to use the name the entry gets on the PC, which is what local_file_name
        // returns, not the phone's own.
        const std::string name = local_file_name(last_component(phone));
        const std::string local = folder + "/" + name;
        const std::optional<struct stat> st = local_entry(local);
        if (!st) return std::nullopt;
        // Matched by whole path, since the list may show another directory by now. Without a row
        // the question still comes, with the general wording.
        const QTreeWidgetItem* row = nullptr;
        for (int i = 0; i < list->topLevelItemCount() && !row; ++i)
            if (join_phone_path(list->m_strListedPath, row_name(list->topLevelItem(i))) == phone) row = list->topLevelItem(i);
        const copy_side pc{local, static_cast<std::uint64_t>(st->st_size), local_mtime(*st), false};
        const copy_side from{phone, row ? row_file_size(row) : 0, row ? row_file_mtime(row) : 0, true};
        return existing_question(pc, S_ISREG(st->st_mode), from, row && row_type(row) == entry_file);
    });
    if (!chosen || chosen->empty()) return;
    post_copy(false, *chosen, folder, [this](const copy_outcome& outcome) { show_outcome(outcome); });
}

bool CTreeCopies::stage(const std::vector<std::string>& phone_paths, const std::string& folder) {
    if (!connected_or_say_so(m_frame) || phone_paths.empty()) return false;
    bool ended = false, whole = false;
    QEventLoop waiting;
    // The callback writes to locals of this call through references, so it may run only while
    // stage is still waiting.
    const std::uint64_t ticket = post_copy(false, phone_paths, folder, [&](const copy_outcome& outcome) {
        ended = true;
        whole = outcome.result.stopped == tree_result::stop::none && outcome.result.failed == 0 &&
                outcome.failures.empty();
        if (!whole) show_outcome(outcome);
        waiting.quit();
    });
    if (ticket == 0) return false;
    // The window closing ends the wait too: the result then never comes.
    QTimer watch;
    // Looks every 50 ms whether the frame is closing, as nothing else here would end the loop in
    // that case.
    connect(&watch, &QTimer::timeout, &waiting, [&] {
        if (m_frame->closing()) waiting.quit();
    });
    watch.start(50);
    // A quit() before exec() has no effect, so the loop is entered only while the result is
    // outstanding.
    if (!ended) waiting.exec();
    // Without this a late result would run a callback whose references point to variables that no
    // longer exist.
    m_waiting.erase(ticket);  // a result that comes after all finds nobody waiting
    return ended && whole;
}

std::uint64_t CTreeCopies::post_copy(bool to_phone, std::vector<std::string> sources, const std::string& destination,
                            finish then) {
    auto* request = new efs_copy_request;
    // Counting up first makes the first ticket 1, which leaves 0 free to mean that nothing was
    // posted.
    request->ticket = ++m_lastTicket;
    request->to_phone = to_phone;
    request->sources = std::move(sources);
    request->destination_dir = destination;
    request->port = m_frame->selected_port();
    request->window = this;
    request->notify_window = m_frame;
    // Read out before posting, so that the request is not touched once it has been handed over.
    const std::uint64_t ticket = request->ticket;
    m_waiting[ticket] = std::move(then);
    if (post_request(main_frame_worker(), WM_EFS_COPY_ENTRIES, request)) return ticket;
    m_waiting.erase(ticket);
    return 0;
}

void CTreeCopies::show_outcome(const copy_outcome& outcome) {
    if (m_frame->closing()) return;
    show_report(m_frame, QStringLiteral("Copy"), copy_report(outcome, m_frame->selected_port()));
}

// --- from the worker ---

void CTreeCopies::job_starting(std::uint64_t job, tree_job_kind kind, const std::string& subject) {
    // The lambda refers to the parameters, so it has to run before this call returns. It also sets
    // m_kind, from which job_file takes its wording, so it comes before the first file of a job.
    run_on_ui_thread(this, [&] {
        m_kind = kind;
        m_frame->job_started(job, QString::fromStdString(job_caption(kind, subject)));
    });
}

void CTreeCopies::job_file(std::uint64_t job, const std::string& phone_path, std::uint64_t number,
                         std::uint64_t files) {
    m_frame->job_file_started(job, QString::fromStdString(job_file_caption(m_kind, phone_path, number, files)));
}

void CTreeCopies::job_ended(std::uint64_t job) { m_frame->transfer_ended(job); }

void CTreeCopies::copy_finished(copy_outcome outcome) {
    // Shared so that the queued lambda can be copied without copying the outcome and its list of
    // failures.
    auto done = std::make_shared<copy_outcome>(std::move(outcome));
    QMetaObject::invokeMethod(
        this,
        [this, done] {
            const auto waiting = m_waiting.find(done->ticket);
            // No entry means that stage stopped waiting; the outcome is then dropped.
            if (waiting == m_waiting.end()) return;
            // Moved out and erased before it runs, so that it runs once and may itself change
            // m_waiting, for instance by posting another copy.
            const finish then = std::move(waiting->second);
            m_waiting.erase(waiting);
            then(*done);
        },
        Qt::QueuedConnection);
}

}  // namespace lumo
