// Helpers for driving the window like a user: waiting on the event loop, answering
// message boxes and modal dialogs, a simulated phone behind a connected main frame,
// and the requests the phone received.
#pragma once

#include <QAbstractButton>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/phone_simulator.h"
#include "ui/detail_list_view.h"
#include "pty_peer.h"
#include "sysfs_fixture.h"
#include "ui/message_box.h"
#include "ui/resource_ids.h"

class QMenu;
class QPoint;
class QTreeWidgetItem;
class QWidget;

namespace lumo {
class CMainFrame;
}

namespace lumo::test {

// Processes events until `done` holds; false when `timeout_ms` passed first.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 10000);
// Processes events for `ms` milliseconds.
void pump(int ms);

// Answers every message box while it lives, recording what was asked.
class box_recorder {
public:
    explicit box_recorder(box_answer answer = box_answer::ok);
    ~box_recorder();
    box_recorder(const box_recorder&) = delete;
    box_recorder& operator=(const box_recorder&) = delete;

    void answer_with(box_answer answer) { answer_ = answer; }
    const std::vector<message_box_request>& boxes() const { return boxes_; }
    QStringList texts() const;

private:
    box_answer answer_;
    std::vector<message_box_request> boxes_;
};

// Runs `act` on each of the next `count` modal widgets as they show up (a dialog run
// with exec), once per widget; `act` must close it. Returns at once.
void handle_modals(std::function<void(QWidget*)> act, int count = 1);

// Runs `act` on the next popup menu that opens (QMenu::exec); `act` must close it
// (trigger an action or close()). Returns at once.
void handle_popup(std::function<void(QMenu*)> act);

// A right-click at `pos` (in `target`'s coordinates) as the window system delivers it:
// press and release through the top-level window, which also sends the context-menu
// event to the widget under the cursor. Returns once both have been handled.
void right_click(QWidget* target, const QPoint& pos);

// A double-click at `pos` in `target` (a view's viewport) as the window system
// delivers it: press, release, double-click, release.
void double_click(QWidget* target, const QPoint& pos);

// The child of `parent` (a dialog, the status bar) with this id (ui/resource_ids.h);
// nullptr when it has none.
template <typename T = QAbstractButton>
T* control(QWidget* parent, int id) {
    return parent->findChild<T*>(id_name(id));
}

// The list's row of the entry `name`; nullptr when it has none.
QTreeWidgetItem* row_named(CDetailListView* list, const std::string& name);
// A point on the row's name: the row itself is wider than the pane.
QPoint name_cell(CDetailListView* list, QTreeWidgetItem* row);
// Right-clicks the row of `name` and runs `act` on the popup that opens.
void right_click_row(CDetailListView* list, const std::string& name, std::function<void(QMenu*)> act);

// Drops local files onto `target` (the list's viewport) as the desktop's file manager
// does; true when the drop was taken.
bool drop_files(QWidget* target, const QStringList& paths);

// Clicks the dialog's button with this id; fails the test when there is none.
void click(QWidget* dialog, int id);

// Clicks the popup's item with this caption, as the user does; fails the test when
// there is no such item or it cannot be chosen.
void choose(QMenu* menu, const QString& caption);
// Opens the window's File menu with the mouse and clicks the item `caption`.
void choose_from_file_menu(CMainFrame& frame, const QString& caption);

// Rejects any modal widget that stays open longer than the limit and fails the test:
// a test never hangs on a dialog nobody answers. Installed once by the test main.
void install_modal_watchdog();

// One request as the phone received it.
struct phone_request {
    int sub = -1;  // EFS sub-command; -1 for HDLC start-up frames and others
    std::string path;
    std::int32_t flags = 0;  // open requests only
    std::int32_t mode = 0;   // open requests only
};
std::vector<phone_request> decode_requests(const std::vector<sim::bytes>& frames);
std::vector<phone_request> requests_of(const std::vector<phone_request>& all, int sub);

// A simulated phone (a copy of the sample tree unless a root is given), no DM port
// discovered (an empty sysfs tree) and a main frame whose Device menu offers the
// simulator at the top, selected.
class phone_and_frame {
public:
    explicit phone_and_frame(sim::sim_options options = {});
    ~phone_and_frame();

    sim::phone_simulator& phone() { return *phone_; }
    CMainFrame& frame() { return *frame_; }

    // Presses the connect button and waits until the root listing has arrived.
    bool connect();
    // Waits until the worker has run everything posted so far.
    bool drain();
    // The host path of a phone path.
    std::string host_path(const std::string& phone_path) const;
    // The tree item of a phone directory path; nullptr when the tree has none.
    QTreeWidgetItem* tree_item(const std::string& phone_path) const;
    // Selects the directory's tree item and lists it as a double-click does.
    bool open_directory(const std::string& phone_path);
    // Names in the list pane, top to bottom.
    std::vector<std::string> list_names() const;
    // Destroys the frame now (closing it first).
    void close_frame();

private:
    sysfs_fixture empty_sysfs_;
    scoped_env sysfs_env_;
    std::unique_ptr<sim::phone_simulator> phone_;
    std::unique_ptr<CMainFrame> frame_;
};

// Every path below a host folder (files, folders, links), relative to it: what the
// simulated phone holds.
std::set<std::string> all_paths(const std::string& folder);

// `size` bytes of every value, the same for the same seed.
std::string random_bytes(std::size_t size, unsigned seed);
// read_file (a whole local file) comes from pty_peer.h.
void write_file(const std::string& path, const std::string& contents);
// A scratch folder removed at the end of the scope.
class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace lumo::test
