#include "ui/lumo_app.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "efs/listing_choice.h"
#include "sim/phone_simulator.h"
#include "ui/device_port_text.h"
#include "ui/main_frame.h"
#include "ui/window_screenshot.h"

namespace lumo {

namespace {

void fail(const std::string& message) { std::fprintf(stderr, "lumo: %s\n", message.c_str()); }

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

    // Before the worker starts, which is the only thread that lists.
    if (std::string unknown; !apply_listing_choice(*efs_mgr::instance(), unknown))
        fail(std::string("warning: ") + listing_variable + "=" + unknown + " is neither \"stat\" nor \"reply\"; ignored");

    std::string port_item;
    if (m_options.port) {
        port_item = user_port_item_text(*m_options.port);
        if (port_item.empty()) {
            fail("--port " + *m_options.port + ": give a device name (ttyUSB0), its path under /dev/ or a link to it");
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

    if (!m_options.screenshot.empty()) {
        take_window_screenshot(m_frame.get(), m_options.screenshot, [this](bool saved) {
            if (!saved) m_exitCode = 1;
            QApplication::quit();
        });
    } else if (!m_options.copy_screenshot.empty()) {
        sim::phone_simulator* phone = m_simulator.get();
        take_copy_screenshot(
            m_frame.get(), m_options.copy_screenshot,
            [phone] { phone->set_reply_delay(std::chrono::milliseconds(4)); },
            [this](bool saved) {
                if (!saved) m_exitCode = 1;
                QApplication::quit();
            });
    }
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

}  // namespace lumo
