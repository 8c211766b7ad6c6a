#include "ui_test_support.h"

#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidgetItem>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/message_window.h"
#include "ui/detail_list_view.h"
#include "ui/efs_tree_view.h"
#include "ui/main_frame.h"
#include "ui/worker_post.h"
#include "worker/efs_requests.h"
#include "worker/efs_thread.h"

namespace lumo::test {

namespace fs = std::filesystem;

bool wait_until(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // The condition gets one last look after the time is up, so the result reflects the state
        // on return.
        if (timer.elapsed() > timeout_ms) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

box_recorder::box_recorder(box_answer answer) : answer_(answer) {
    // The hook holds a pointer to this recorder, so the recorder has to stay in place while it is
    // set.
    set_message_box_hook([this](const message_box_request& request) {
        boxes_.push_back(request);
        return answer_;
    });
}

// Sets an empty hook, not the previous one, so recorders must not be nested: the end of the inner
// one would leave the outer one without boxes.
box_recorder::~box_recorder() { set_message_box_hook({}); }

QStringList box_recorder::texts() const {
    QStringList texts;
    for (const auto& box : boxes_) texts << box.text;
    return texts;
}

namespace {

const char* const handled_mark = "lumo_test_handled";

}  // namespace

// The handler waits for the modal window by polling, so it has to be called before the window
// opens; the timer then fires inside that window's own event loop. With count 2 the first window
// leaves 1 and the timer goes on, the second leaves 0 and ends it.
void handle_modals(std::function<void(QWidget*)> act, int count) {
    auto* timer = new QTimer(qApp);
    auto remaining = std::make_shared<int>(count);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act, remaining] {
        QWidget* modal = QApplication::activeModalWidget();
        // A window that was answered may still be the active one at the next tick. The mark keeps
        // it from being counted and handled twice.
        if (!modal || modal->property(handled_mark).toBool() || !modal->isVisible()) return;
        modal->setProperty(handled_mark, true);
        if (--*remaining <= 0) {
            timer->stop();
            timer->deleteLater();
        }
        act(modal);
    });
    timer->start(10);
}

void handle_popup(std::function<void(QMenu*)> act) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible()) return;
        // Stopped before act runs, since act may process events and the timer would otherwise fire
        // again for the same menu.
        timer->stop();
        timer->deleteLater();
        act(menu);
    });
    timer->start(10);
}

QTreeWidgetItem* row_named(CDetailListView* list, const std::string& name) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (row_name(list->topLevelItem(i)) == name) return list->topLevelItem(i);
    return nullptr;
}

QPoint name_cell(CDetailListView* list, QTreeWidgetItem* row) {
    const QRect rect = list->visualItemRect(row);
    return {rect.left() + 20, rect.center().y()};
}

void right_click_row(CDetailListView* list, const std::string& name, std::function<void(QMenu*)> act) {
    QTreeWidgetItem* row = row_named(list, name);
    ASSERT_NE(row, nullptr) << name;
    handle_popup(std::move(act));
    right_click(list->viewport(), name_cell(list, row));
}

// The click goes to the top-level window, not to the widget, so that Qt delivers it like real
// input and makes the context menu event from it. The position is converted to window coordinates
// for this.
void right_click(QWidget* target, const QPoint& pos) {
    QWidget* top = target->window();
    QWindow* window = top->windowHandle();
    ASSERT_NE(window, nullptr) << "the widget's window is not shown";
    const QPoint at = target->mapTo(top, pos);
    ASSERT_TRUE(top->rect().contains(at)) << "the point is outside the window";
    QTest::mouseClick(window, Qt::RightButton, {}, at);
}

void double_click(QWidget* target, const QPoint& pos) {
    QTest::mouseClick(target, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(target, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(target, Qt::LeftButton, {}, pos);
}

void click(QWidget* dialog, int id) {
    auto* button = control(dialog, id);
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

void choose_from_file_menu(CMainFrame& frame, const QString& caption) {
    QMenuBar* bar = frame.menuBar();
    QAction* file = bar->actions().value(0);
    ASSERT_NE(file, nullptr);
    QMenu* menu = file->menu();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file).center());
    ASSERT_TRUE(wait_until([menu] { return menu->isVisible(); }));
    choose(menu, caption);
}

void choose(QMenu* menu, const QString& caption) {
    QAction* item = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == caption) item = action;
    if (!item || !item->isEnabled()) {
        menu->close();  // a popup left open would hold the test
        FAIL() << "no item that can be chosen: " << caption.toStdString();
    }
    // Clicks the entry instead of triggering the action, so the menu also closes as it does for a
    // user.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

void install_modal_watchdog() {
    auto* timer = new QTimer(qApp);
    // A QPointer turns null when its window is destroyed, so a new window at the same address is
    // not taken for the old one and gets its full time.
    auto seen = std::make_shared<QPointer<QWidget>>();
    auto since = std::make_shared<QElapsedTimer>();
    QObject::connect(timer, &QTimer::timeout, timer, [seen, since] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != seen->data()) {
            *seen = modal;
            since->start();
            return;
        }
        // A test stuck in a dialog's event loop cannot time out by itself. After 15 seconds with
        // the same modal window this records a failure and closes it, so the remaining tests can
        // run.
        if (modal && since->elapsed() > 15000) {
            QString what = modal->metaObject()->className();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) what = box->text();
            ADD_FAILURE() << "a modal window was left open: " << modal->windowTitle().toStdString() << " ("
                          << what.toStdString() << ")";
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
    });
    timer->start(100);
}

// Each frame gives one entry, also when it is not recognised; such an entry keeps its default
// fields. Positions in the result therefore match those in the log.
std::vector<phone_request> decode_requests(const std::vector<sim::bytes>& frames) {
    const auto u32 = [](const sim::bytes& f, std::size_t at) -> std::int32_t {
        // A frame too short for the field gives 0 instead of a read past its end. The low byte
        // comes first: 02 01 00 00 is 258.
        if (f.size() < at + 4) return 0;
        return static_cast<std::int32_t>(f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) |
                                         (std::uint32_t{f[at + 3]} << 24));
    };
    const auto text = [](const sim::bytes& f, std::size_t at) {
        std::string s;
        // Stops at the zero byte or, if there is none, before the frame's last byte, which is the
        // closing 7E and not text.
        for (std::size_t i = at; i + 1 < f.size() && f[i] != 0; ++i) s.push_back(static_cast<char>(f[i]));
        return s;
    };
    std::vector<phone_request> out;
    for (const auto& f : frames) {
        phone_request r;
        // Non-HDLC request: 7E 01 L16 4B 3E SUB16 args... 7E
        if (f.size() >= 9 && f[0] == 0x7E && f[1] == 0x01 && f[4] == 0x4B && f[5] == 0x3E) {
            r.sub = f[6] | (f[7] << 8);
            switch (r.sub) {
            case sim::efs_cmd::open:
                r.flags = u32(f, 8);
                r.mode = u32(f, 12);
                // The path starts at 16 because two four-byte fields come after the eight bytes of
                // header. For mkdir there are two bytes in between, so it starts at 10.
                r.path = text(f, 16);
                break;
            case sim::efs_cmd::mkdir:
                r.path = text(f, 10);
                break;
            case sim::efs_cmd::unlink:
            case sim::efs_cmd::rmdir:
            case sim::efs_cmd::opendir:
            case sim::efs_cmd::stat:
            case sim::efs_cmd::lstat:
            case sim::efs_cmd::statfs:
                r.path = text(f, 8);
                break;
            default:
                break;
            }
        }
        out.push_back(r);
    }
    return out;
}

std::vector<phone_request> requests_of(const std::vector<phone_request>& all, int sub) {
    std::vector<phone_request> out;
    for (const auto& r : all)
        if (r.sub == sub) out.push_back(r);
    return out;
}

namespace {

// Receives the totals answer of a probe request: everything posted before it has run.
class drain_probe : public message_window {
public:
    // Atomic because the answer is set outside the thread that polls it in drain.
    std::atomic<bool> answered{false};
    bool post_message(std::uint32_t, wparam_t, lparam_t) override { return true; }
    lparam_t send_message(std::uint32_t, wparam_t, lparam_t) override {
        answered = true;
        return 0;
    }
};

}  // namespace

phone_and_frame::phone_and_frame(sim::sim_options options)
    : sysfs_env_("LUMO_SYSFS_ROOT", empty_sysfs_.root()),
      phone_(std::make_unique<sim::phone_simulator>(std::move(options))) {
    // A simulator that does not start is recorded as a failure, but the window is still built;
    // connect then reports that it is not connected.
    if (!phone_->start()) ADD_FAILURE() << "simulator did not start: " << phone_->error();
    frame_ = std::make_unique<CMainFrame>();
    frame_->add_leading_port("Lumo phone simulator (" + phone_->slave_path() + ")");
    frame_->OnSelectPort(ID_FIRST_PORT);
    frame_->show();
}

phone_and_frame::~phone_and_frame() { close_frame(); }

// May be called by a test and again by the destructor; the second call finds no window. The window
// has to go first, while the simulator it talks to still exists.
void phone_and_frame::close_frame() {
    if (!frame_) return;
    frame_->close();
    frame_.reset();
}

bool phone_and_frame::connect() {
    frame_->OnConnect();
    frame_->OnUpdateConnect();
    if (frame_->connect_state() != state_connected) return false;
    QTreeWidgetItem* root = frame_->tree_view()->topLevelItem(0);
    // The connected state comes before the first listing, so the root's children are awaited as
    // well.
    return wait_until([root] { return root->isExpanded() && root->childCount() > 0; }) && drain();
}

bool phone_and_frame::drain() {
    auto* probe = new drain_probe;
    // If the request is not accepted, nobody else will use the probe and it is deleted here. Once
    // accepted, it has to live until it is answered.
    if (!post_request(frame_->worker_thread(), WM_EFS_QUERY_SPACE, new efs_space_request{"/", probe})) {
        delete probe;
        return false;
    }
    if (!wait_until([probe] { return probe->answered.load(); }, 20000)) return false;  // probe leaks: still posted
    delete probe;
    return true;
}

// Joins the two strings as they are, so the path needs its leading slash; an empty one gives the
// phone's root folder.
std::string phone_and_frame::host_path(const std::string& phone_path) const { return phone_->root() + phone_path; }

// Looks only at items already in the tree and lists nothing. "/efs/config" is split into efs and
// config, and the first part without a matching child gives null.
QTreeWidgetItem* phone_and_frame::tree_item(const std::string& phone_path) const {
    CEFSTreeView* tree = frame_->tree_view();
    QTreeWidgetItem* item = tree->topLevelItem(0);
    if (phone_path == "/") return item;
    std::stringstream parts(phone_path.substr(1));
    std::string part;
    while (item && std::getline(parts, part, '/')) {
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < item->childCount() && !next; ++i)
            if (item_name(item->child(i)) == part) next = item->child(i);
        item = next;
    }
    return item;
}

bool phone_and_frame::open_directory(const std::string& phone_path) {
    QTreeWidgetItem* item = tree_item(phone_path);
    if (!item) return false;
    frame_->tree_view()->setCurrentItem(item);
    frame_->tree_view()->OnDblclk();
    // True means that the queued work has run, not that the directory could be listed; tests check
    // the tree or the list for that.
    return drain();
}

std::vector<std::string> phone_and_frame::list_names() const {
    std::vector<std::string> names;
    CDetailListView* list = frame_->list_view();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        names.push_back(list->topLevelItem(i)->data(0, Qt::UserRole).toByteArray().toStdString());
    return names;
}

bool drop_files(QWidget* target, const QStringList& paths) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) {
        delete mime;
        return false;
    }
    QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    delete mime;
    return drop.isAccepted();
}

std::set<std::string> all_paths(const std::string& folder) {
    std::set<std::string> paths;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        paths.insert(e.path().lexically_relative(folder).string());  // a link by its own name
    return paths;
}

std::string random_bytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    // mt19937 gives the same sequence for the same seed on every platform, so a test can produce
    // the expected contents again.
    std::mt19937 random(seed);
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

void write_file(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

scratch_dir::scratch_dir() {
    std::string pattern = (fs::temp_directory_path() / "lumo-ui-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place. On failure path_ stays empty,
    // and the destructor then removes nothing.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

scratch_dir::~scratch_dir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
}

}  // namespace lumo::test
