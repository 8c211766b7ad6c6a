#include "ui/lumo_app.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidgetItem>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "efs/phone_path.h"
#include "sim/phone_simulator.h"
#include "ui/device_port_text.h"
#include "ui/detail_list_view.h"
#include "ui/efs_tree_view.h"
#include "ui/main_frame.h"
#include "ui/module_dir.h"

namespace lumo {

namespace {

void fail(const std::string& message) { std::fprintf(stderr, "lumo: %s\n", message.c_str()); }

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

}  // namespace

CLumoApp::CLumoApp(int& argc, char** argv) : m_argc(argc), m_argv(argv) {
    if (!QApplication::instance()) m_app = std::make_unique<QApplication>(m_argc, m_argv);
    QApplication::setApplicationName(QStringLiteral("Lumo"));
}

CLumoApp::~CLumoApp() {
    m_frame.reset();  // stops the worker before the simulator goes
    m_simulator.reset();
}

bool CLumoApp::InitInstance() {
    std::vector<std::string> args(m_argv + (m_argc > 0 ? 1 : 0), m_argv + m_argc);
    m_options = parse_command_line(args);
    if (m_options.help) {
        std::fputs(usage_text().c_str(), stdout);
        m_exitCode = 0;
        return false;
    }
    if (!m_options.error.empty()) {
        fail(m_options.error);
        std::fputs(usage_text().c_str(), stderr);
        m_exitCode = 2;
        return false;
    }

    create_temp_dir();

    std::string port_item;
    if (m_options.port) {
        port_item = user_port_item_text(*m_options.port);
        if (port_item.empty()) {
            fail("--port " + *m_options.port + ": give a device name (ttyUSB0) or a path under /dev/");
            m_exitCode = 2;
            return false;
        }
    }
    if (m_options.simulate) {
        sim::sim_options options;
        options.root = m_options.simulate_root;
        options.record_requests = false;
        m_simulator = std::make_unique<sim::phone_simulator>(options);
        if (!m_simulator->start()) {
            fail("the phone simulator did not start: " + m_simulator->error());
            m_exitCode = 1;
            return false;
        }
    }

    m_frame = std::make_unique<CMainFrame>();
    if (!port_item.empty()) m_frame->add_leading_port(port_item);
    if (m_simulator) m_frame->add_leading_port("Lumo phone simulator (" + m_simulator->slave_path() + ")");
    if (!port_item.empty() || m_simulator) {
        m_frame->OnSelectPort(ID_FIRST_PORT);
        m_frame->OnUpdateSelectPort();
    }
    m_frame->show();

    if (!m_options.screenshot.empty()) start_screenshot();
    return true;
}

int CLumoApp::Run() {
    const int code = QApplication::exec();
    if (m_frame && !m_frame->StopWorker()) {
        // The worker is stuck in a request and may still touch the window: end with
        // the process instead of freeing what it uses.
        std::fflush(nullptr);
        std::_Exit(code != 0 ? code : m_exitCode);
    }
    return code != 0 ? code : m_exitCode;
}

// Connects, waits for the root, then lists directories of the first ordinary one
// (breadth first, a few at most) until one shows files, saves a picture of the
// window and ends.
void CLumoApp::start_screenshot() {
    CMainFrame* frame = m_frame.get();
    frame->resize(1180, 560);  // wide enough for the time columns
    const auto give_up = [this](const std::string& why) {
        fail("screenshot: " + why);
        m_exitCode = 1;
        QApplication::quit();
    };
    const auto save = [this, frame, give_up] {
        // The list is refilled right after the tree; give it a moment.
        QTimer::singleShot(400, frame, [this, frame, give_up] {
            if (!frame->grab().save(QString::fromStdString(m_options.screenshot)))
                return give_up("cannot write " + m_options.screenshot);
            QApplication::quit();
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

    QTimer::singleShot(200, frame, [=] {
        frame->OnConnect();
        frame->OnUpdateConnect();
        if (frame->connect_state() != state_connected) return give_up("could not connect");
        QTreeWidgetItem* root = frame->tree_view()->topLevelItem(0);
        when_ready(
            frame, [root] { return root->childCount() > 0; },
            [=] {
                const auto first = ordinary_children(root);
                if (first.empty()) return give_up("the phone has no directory to list");
                queue->push_back(first.front());
                (*visit)(8);
            },
            [give_up] { give_up("the root listing did not arrive"); }, 10000);
    });
}

}  // namespace lumo
