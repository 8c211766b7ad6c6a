#include "ui/screenshot/window_screenshot.h"

#include <QFile>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidgetItem>

#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

#include "efs/phone_path.h"
#include "platform/messages.h"
#include "ui/address_bar.h"
#include "ui/detail_list_view.h"
#include "ui/dialog_hex_view.h"
#include "ui/dialog_process.h"
#include "ui/efs_tree_view.h"
#include "ui/main_frame.h"
#include "ui/resource_ids.h"
#include "ui/worker_post.h"
#include "worker/efs_requests.h"

namespace lumo {

namespace {

// Polls `ready` every 50 ms on the event loop; runs `then` once it holds, or
// `timed_out` after `limit_ms`.
void when_ready(QObject* context, std::function<bool()> ready, std::function<void()> then,
                std::function<void()> timed_out, int limit_ms) {
    auto* timer = new QTimer(context);
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, context, [=] {
        *waited += 50;
        if (ready()) {
            timer->deleteLater();
            timer->stop();
            then();
        } else if (*waited >= limit_ms) {
            timer->deleteLater();
            timer->stop();
            timed_out();
        }
    });
    timer->start(50);
}

using give_up_function = std::function<void(const std::string& why)>;

// Says why no picture was taken, and ends with `finished(false)`.
give_up_function giving_up(std::function<void(bool saved)> finished) {
    return [finished = std::move(finished)](const std::string& why) {
        std::fprintf(stderr, "lumo-screenshot: %s\n", why.c_str());
        finished(false);
    };
}

// Once the window is up: connects the frame as its button does, and runs `then` once
// the root's listing has arrived.
void once_connected(CMainFrame* frame, const give_up_function& give_up, std::function<void()> then) {
    QTimer::singleShot(200, frame, [=] {
        frame->OnConnect();
        frame->OnUpdateConnect();
        if (frame->connect_state() != state_connected) return give_up("could not connect");
        QTreeWidgetItem* root = frame->tree_view()->topLevelItem(0);
        when_ready(
            frame, [root] { return root->childCount() > 0; }, then,
            [give_up] { give_up("the root listing did not arrive"); }, 10000);
    });
}

}  // namespace

void take_window_screenshot(CMainFrame* frame, const std::string& file, std::function<void(bool saved)> finished) {
    frame->resize(1180, 560);  // wide enough for the time columns
    const give_up_function give_up = giving_up(finished);
    const auto save = [frame, file, finished, give_up] {
        // The list is refilled right after the tree; give it a moment.
        QTimer::singleShot(400, frame, [frame, file, finished, give_up] {
            if (!frame->grab().save(QString::fromStdString(file))) return give_up("cannot write " + file);
            finished(true);
        });
    };
    const auto shows_files = [frame] {
        const CDetailListView* list = frame->list_view();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(2) == QStringLiteral("File")) return true;
        return false;
    };
    const auto ordinary_children = [](QTreeWidgetItem* item) {
        std::vector<QTreeWidgetItem*> children;
        for (int i = 0; i < item->childCount(); ++i)
            if (!is_protected_dir(item_name(item->child(i)))) children.push_back(item->child(i));
        return children;
    };

    // The walk holds itself only weakly; whatever waits for its next step (a timer
    // of when_ready, a single shot) keeps it alive until then.
    auto queue = std::make_shared<std::deque<QTreeWidgetItem*>>();
    auto visit = std::make_shared<std::function<void(int)>>();
    std::weak_ptr<std::function<void(int)>> walk = visit;
    *visit = [=](int budget) {
        if (queue->empty() || budget == 0) return save();
        auto self = walk.lock();
        QTreeWidgetItem* item = queue->front();
        queue->pop_front();
        CEFSTreeView* tree = frame->tree_view();
        tree->setCurrentItem(item);
        tree->OnDblclk();
        when_ready(
            frame, [item] { return item->isExpanded(); },
            [=] {
                if (shows_files()) return save();
                for (QTreeWidgetItem* child : ordinary_children(item)) queue->push_back(child);
                QTimer::singleShot(100, frame, [=] { (*self)(budget - 1); });
            },
            [give_up] { give_up("a directory listing did not arrive"); }, 10000);
    };

    once_connected(frame, give_up, [=] {
        const auto first = ordinary_children(frame->tree_view()->topLevelItem(0));
        if (first.empty()) return give_up("the phone has no directory to list");
        queue->push_back(first.front());
        (*visit)(8);
    });
}

void take_copy_screenshot(CMainFrame* frame, const std::string& file, std::function<void()> slow_down,
                          std::function<void(bool saved)> finished) {
    const give_up_function give_up = giving_up(finished);
    auto folder = std::make_shared<QTemporaryDir>();
    if (!folder->isValid()) return give_up("no temporary folder for the file to copy");
    const QString source = folder->filePath(QStringLiteral("firmware_update.bin"));
    {
        QFile out(source);
        if (!out.open(QIODevice::WriteOnly)) return give_up("cannot write " + source.toStdString());
        const QByteArray block(1024, '\x5a');
        for (int i = 0; i < 4096; ++i) out.write(block);  // 4 MiB
    }
    auto* progress = frame->findChild<CDialogProcess*>(id_name(IDD_PROCESS));
    if (!progress) return give_up("the window has no progress window");

    const auto copy_and_take = [=] {
        slow_down();
        auto* request = new efs_put_request;
        request->local_path = QFile::encodeName(source).toStdString();
        request->phone_path = "/firmware_update.bin";
        request->notify_window = frame;
        post_to_worker(WM_EFS_PUT_FILE, request);
        when_ready(
            frame,
            [progress] {
                return progress->isVisible() && progress->progress_bar()->value() >= 15 &&
                       progress->figures()->text().contains(QStringLiteral("left"));
            },
            [=] {
                const bool saved = frame->grab().save(QString::fromStdString(file));
                progress->OnCancel();
                when_ready(
                    frame, [frame] { return !frame->transfer_running(); },
                    [=] {
                        (void)folder;  // the source lives until the copy has ended
                        if (!saved) return give_up("cannot write " + file);
                        finished(true);
                    },
                    [give_up] { give_up("the cancelled copy did not end"); }, 20000);
            },
            [give_up] { give_up("the copy did not get under way"); }, 30000);
    };

    once_connected(frame, give_up, copy_and_take);
}

void take_hex_screenshot(CMainFrame* frame, const std::string& directory, const std::string& file_name,
                         const std::string& file, std::function<void(bool saved)> finished) {
    frame->resize(1180, 620);
    const give_up_function give_up = giving_up(finished);
    const auto view_of = [frame] { return frame->findChild<CDialogHexView*>(id_name(IDD_HEX_VIEW)); };
    const auto take = [=] {
        CDialogHexView* view = view_of();
        // The window with the view over its right-hand side, as a user sees them.
        QPixmap picture = frame->grab();
        const QPixmap shown = view->grab();
        {
            QPainter painter(&picture);
            const QPoint at(picture.width() - shown.width() - 24, 70);
            painter.fillRect(QRect(at, shown.size()).adjusted(-1, -1, 1, 1), Qt::darkGray);
            painter.drawPixmap(at, shown);
        }
        const bool saved = picture.save(QString::fromStdString(file));
        view->close();
        if (!saved) return give_up("cannot write " + file);
        finished(true);
    };
    const auto open_file = [=] {
        CDetailListView* list = frame->list_view();
        QTreeWidgetItem* row = nullptr;
        for (int i = 0; i < list->topLevelItemCount() && !row; ++i)
            if (row_name(list->topLevelItem(i)) == file_name) row = list->topLevelItem(i);
        if (!row) return give_up(directory + " holds no " + file_name);
        list->setFocus();
        list->setCurrentItem(row);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &enter);
        when_ready(
            frame, [view_of] { return view_of() && view_of()->isVisible(); },
            [=] {
                CDialogHexView* view = view_of();
                view->resize(view->width(), 460);
                view->OnEdit();  // the editor's buttons, the first byte's cell current
                QTimer::singleShot(400, frame, take);
            },
            [give_up] { give_up("the hex view did not open"); }, 20000);
    };
    once_connected(frame, give_up, [=] {
        CAddressBar* address = frame->address_bar();
        address->setText(QString::fromStdString(directory));
        address->OnEnter();
        when_ready(
            frame, [frame, directory] { return frame->list_view()->m_strListedPath == directory; }, open_file,
            [give_up, directory] { give_up("the listing of " + directory + " did not arrive"); }, 10000);
    });
}

}  // namespace lumo
