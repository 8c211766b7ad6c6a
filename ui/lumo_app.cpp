#include "ui/lumo_app.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "efs/chunk_choice.h"
#include "efs/listing_choice.h"
#include "ports/port_names.h"
#include "sim/phone_simulator.h"
#include "ui/device_port_text.h"
#include "ui/main_frame.h"
#include "ui/termination.h"
#include "ui/window_settings.h"

namespace lumo {

namespace {

void fail(const std::string& message) { std::fprintf(stderr, "lumo: %s\n", message.c_str()); }

}  // namespace

CLumoApp::CLumoApp(int& argc, char** argv) : m_argc(argc), m_argv(argv) {
    if (!QApplication::instance()) m_app = std::make_unique<QApplication>(m_argc, m_argv);
    QApplication::setApplicationName(QStringLiteral("Lumo"));
}

CLumoApp::~CLumoApp() {
    release_termination();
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
    if (std::string unknown; !apply_chunk_choice(*efs_mgr::instance(), unknown))
        fail(std::string("warning: ") + chunk_variable + "=" + unknown + " is no size from 1 to 8192; ignored");

    // A port given by name is resolved on every connect (the module need not be
    // there yet); only a name of no known form is refused now.
    std::string port_item;
    if (m_options.port) {
        const port_resolution found = resolve_port_name(*m_options.port, host_roots::live());
        if (found.problem == port_name_problem::malformed) {
            fail("--port " + *m_options.port + ": " + describe_unresolved(*m_options.port, found).reason);
            m_exitCode = 2;
            return false;
        }
        port_item = user_port_item_text(*m_options.port);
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
    if (const QByteArray geometry = remembered_window_geometry(); !geometry.isEmpty())
        m_frame->restoreGeometry(geometry);
    if (!port_item.empty()) m_frame->add_leading_port(port_item, *m_options.port);
    if (m_simulator) m_frame->add_leading_port("Lumo phone simulator (" + m_simulator->slave_path() + ")");
    if (!port_item.empty() || m_simulator) {
        m_frame->OnSelectPort(ID_FIRST_PORT);
        m_frame->OnUpdateSelectPort();
    } else if (const std::string opened = remembered_port_name(); !opened.empty()) {
        // The port opened by name last time is offered again, selected.
        m_frame->add_opened_port(opened, false);
    }
    catch_termination([frame = m_frame.get()] { frame->terminate_requested(); });
    m_frame->show();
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
