#include "ui/hex_views.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <memory>
#include <utility>

#include "platform/messages.h"
#include "ui/dialog_hex_view.h"
#include "ui/figures_text.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/ui_thread.h"
#include "ui/worker_post.h"

namespace lumo {

CHexViews::CHexViews(CMainFrame* frame) : QObject(frame), m_frame(frame) {}

void CHexViews::open(const std::string& phone_path) {
    if (phone_path.empty() || !connected_or_say_so(m_frame)) return;
    post_to_worker(WM_EFS_READ_FOR_VIEW, new efs_read_view_request{phone_path, hex_view_max_bytes, this, m_frame});
}

bool CHexViews::save(CDialogHexView* view, const QByteArray& bytes) {
    if (!connected_or_say_so(view)) return false;
    // The worker uploads from a local file; the request removes it once done.
    QTemporaryFile local(QDir::tempPath() + QStringLiteral("/lumo-edit-XXXXXX"));
    local.setAutoRemove(false);
    if (!local.open() || local.write(bytes) != bytes.size() || !local.flush()) {
        show_message_box(view, QStringLiteral("Cannot save %1: cannot write a temporary file in %2: %3")
                                   .arg(QString::fromStdString(view->phone_path()), QDir::tempPath(),
                                        local.errorString()));
        local.remove();
        return false;
    }
    local.close();
    const std::uint64_t ticket = m_nextTicket++;
    m_saving[ticket] = view;
    post_to_worker(WM_EFS_SAVE_EDIT, new efs_save_edit_request(view->phone_path(),
                                                               QFile::encodeName(local.fileName()).toStdString(),
                                                               ticket, this, m_frame));
    return true;
}

// --- from the worker ---

void CHexViews::view_job_starting(std::uint64_t job, bool saving, const std::string& phone_path) {
    run_on_ui_thread(this, [&] {
        const QString path = QString::fromStdString(phone_path);
        m_frame->job_started(job, saving ? QStringLiteral("Writing %1 back and reading it again").arg(path)
                                         : QStringLiteral("Reading %1 for the hex view").arg(path));
    });
}

void CHexViews::view_job_ended(std::uint64_t job) { m_frame->transfer_ended(job); }

void CHexViews::file_read(file_read_outcome outcome) {
    auto done = std::make_shared<file_read_outcome>(std::move(outcome));
    QMetaObject::invokeMethod(this, [this, done] { show_read(*done); }, Qt::QueuedConnection);
}

void CHexViews::edit_saved(edit_save_outcome outcome) {
    auto done = std::make_shared<edit_save_outcome>(std::move(outcome));
    QMetaObject::invokeMethod(this, [this, done] { show_saved(*done); }, Qt::QueuedConnection);
}

void CHexViews::show_read(const file_read_outcome& outcome) {
    if (m_frame->closing()) return;
    const QString path = QString::fromStdString(outcome.phone_path);
    switch (outcome.how) {
        case file_read_outcome::end::read: {
            auto* view = new CDialogHexView(m_frame, this, outcome.phone_path, QByteArray::fromStdString(outcome.data));
            view->show();
            view->raise();
            view->activateWindow();
            return;
        }
        case file_read_outcome::end::too_large:
            show_message_box(m_frame, QStringLiteral("%1 is %2 bytes: the hex view opens files of up to 16 MiB.")
                                          .arg(path, QString::fromStdString(grouped(outcome.size))));
            return;
        case file_read_outcome::end::failed:
            show_message_box(m_frame, QString::fromStdString(outcome.reason));
            return;
        case file_read_outcome::end::cancelled:
            m_frame->show_warning("The hex view of " + outcome.phone_path + " was cancelled");
            return;
        case file_read_outcome::end::silent: return;
    }
}

void CHexViews::show_saved(const edit_save_outcome& outcome) {
    const auto found = m_saving.find(outcome.ticket);
    QPointer<CDialogHexView> view = found == m_saving.end() ? nullptr : found->second;
    if (found != m_saving.end()) m_saving.erase(found);
    if (view) view->save_ended(outcome.how == edit_save_outcome::end::saved);
    if (m_frame->closing()) return;
    QWidget* parent = view ? static_cast<QWidget*>(view.data()) : m_frame;
    const QString path = QString::fromStdString(outcome.phone_path);
    switch (outcome.how) {
        case edit_save_outcome::end::saved:
            show_message_box(parent,
                             QStringLiteral("Wrote %1 bytes to %2: the read-back matched.").arg(outcome.bytes).arg(path));
            break;
        case edit_save_outcome::end::failed:
            show_message_box(parent, QStringLiteral("Cannot save %1: %2").arg(path, QString::fromStdString(outcome.reason)));
            break;
        case edit_save_outcome::end::cancelled:
            m_frame->show_warning("The save of " + outcome.phone_path + " was cancelled; the file is as it was");
            break;
        case edit_save_outcome::end::silent: break;
    }
    // The list shows the file's new size and time.
    if (outcome.how == edit_save_outcome::end::saved && main_frame_connected()) m_frame->OnRefresh();
}

}  // namespace lumo
