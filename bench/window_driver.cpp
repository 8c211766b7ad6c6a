/*
 * Runs the real main frame and its worker under benchmark control and turns their asynchronous
 * requests into blocking calls that can be timed. A measurement starts the clock, posts its
 * request to the worker and calls impl::finish(), which runs an event loop until a marker request
 * queued behind it is answered. connect() has to succeed before anything is measured.
 */
#include "window_driver.h"

#include <QApplication>
#include <QEventLoop>
#include <QTreeWidgetItem>

#include <cstdlib>

#include "bench_tools.h"
#include "platform/message_window.h"
#include "ui/detail_list_view.h"
#include "ui/efs_tree_view.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/resource_ids.h"
#include "ui/worker_post.h"
#include "worker/efs_requests.h"

namespace bench {
namespace {

// Answered by the worker once everything posted before it has run; it then ends the
// wait on the interface thread, behind every message the worker posted until then.
class finish_line : public lumo::message_window {
public:
    explicit finish_line(QEventLoop& loop) : loop_(loop) {}
    // Posted messages are accepted and dropped; only a sent one ends the wait.
    bool post_message(std::uint32_t, lumo::wparam_t, lumo::lparam_t) override { return true; }
    lumo::lparam_t send_message(std::uint32_t, lumo::wparam_t, lumo::lparam_t) override {
        // The worker's call must not touch the loop directly, so the quit is queued to the thread
        // that owns it, and the worker carries on at once.
        QMetaObject::invokeMethod(&loop_, [this] { loop_.quit(); }, Qt::QueuedConnection);
        return 0;
    }

private:
    QEventLoop& loop_;
};

}  // namespace

struct window_driver::impl {
    // QApplication keeps references to argc and argv for its whole life, so they are members
    // declared before app and destroyed after it.
    int argc = 1;
    char name[10] = "efs_bench";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    std::unique_ptr<lumo::CMainFrame> frame;
    std::vector<std::string> messages;

    // Runs the window until the worker has done everything posted so far and the
    // window has handled and painted what it was told.
    void finish() {
        // The loop and the marker can live on the stack, because exec() does not return until the
        // marker has been answered.
        QEventLoop loop;
        finish_line line(loop);
        lumo::post_to_worker(lumo::WM_EFS_QUERY_SPACE, new lumo::efs_space_request{"/", &line});
        loop.exec();
        // Handling the last messages can queue further events, such as repaints, so these are
        // flushed before the caller reads the clock.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
};

window_driver::window_driver(const std::string& port) : impl_(std::make_unique<impl>()) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    impl_->app = std::make_unique<QApplication>(impl_->argc, impl_->argv);
    // Nobody is there to answer a message box: it is noted and answered at once.
    lumo::set_message_box_hook([this](const lumo::message_box_request& box) {
        impl_->messages.push_back(box.text.toStdString());
        return lumo::box_answer::ok;
    });
    // Created only after the application exists, as widgets require, and after the hook is set, so
    // that no message box can block the run.
    impl_->frame = std::make_unique<lumo::CMainFrame>();
    impl_->frame->add_leading_port("Benchmark phone (" + port + ")");
    impl_->frame->OnSelectPort(lumo::ID_FIRST_PORT);
    impl_->frame->show();
}

window_driver::~window_driver() {
    // The frame goes while the application still exists and the hook still answers boxes. The hook
    // captures this, so it is removed before impl_ is destroyed.
    impl_->frame.reset();  // stops the worker
    lumo::set_message_box_hook({});
    impl_->app.reset();
}

const std::vector<std::string>& window_driver::messages() const { return impl_->messages; }

bool window_driver::connect() {
    // OnConnect() works as a toggle, so calling it on an open connection would close it.
    // disconnect() checks the state for the same reason.
    if (impl_->frame->connect_state() != lumo::state_connected) impl_->frame->OnConnect();
    if (impl_->frame->connect_state() != lumo::state_connected) return false;
    impl_->finish();
    return true;
}

void window_driver::disconnect() {
    if (impl_->frame->connect_state() == lumo::state_connected) impl_->frame->OnConnect();
}

double window_driver::list_seconds(const std::string& dir, std::size_t& rows) {
    lumo::CEFSTreeView* tree = impl_->frame->tree_view();
    const QTreeWidgetItem* item = tree->item_at_path(dir);
    const auto start = clock_type::now();
    // An id of 0 is sent when the tree has no item for the path. The lookup is done before the
    // clock starts.
    lumo::post_to_worker(lumo::WM_EFS_LIST_DIR, new lumo::efs_list_request{dir, item ? tree->id_of(item) : 0});
    impl_->finish();
    const double seconds = seconds_since(start);
    rows = static_cast<std::size_t>(impl_->frame->list_view()->topLevelItemCount());
    return seconds;
}

// The time comes back whether or not the copy succeeded, so the caller has to check the file or
// messages().
double window_driver::copy_to_pc_seconds(const std::string& phone_file, const std::string& local_path) {
    const auto start = clock_type::now();
    lumo::post_to_worker(lumo::WM_EFS_GET_FILE,
                         new lumo::efs_get_request{phone_file, local_path, lumo::main_frame_window()});
    impl_->finish();
    return seconds_since(start);
}

double window_driver::copy_to_phone_seconds(const std::string& local_path, const std::string& phone_path) {
    const auto start = clock_type::now();
    auto* request = new lumo::efs_put_request;
    request->phone_path = phone_path;
    request->local_path = local_path;
    request->notify_window = lumo::main_frame_window();
    lumo::post_to_worker(lumo::WM_EFS_PUT_FILE, request);
    impl_->finish();
    return seconds_since(start);
}

}  // namespace bench
