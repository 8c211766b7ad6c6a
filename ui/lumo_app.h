// CLumoApp: the application.
//
// Owns the QApplication (or uses the one that exists), and at start-up starts the
// built-in phone simulator when asked and builds and shows the main frame.
// Destroys the frame (which stops the worker) before the simulator and the
// QApplication.
#pragma once

#include <memory>
#include <string>

#include "ui/command_line.h"

class QApplication;

namespace lumo {

namespace sim {
class phone_simulator;
}

class CMainFrame;

class CLumoApp {
public:
    CLumoApp(int& argc, char** argv);
    ~CLumoApp();
    CLumoApp(const CLumoApp&) = delete;
    CLumoApp& operator=(const CLumoApp&) = delete;

    // Start-up. False: the program ends with exit_code() (bad command line, the
    // simulator could not start); `--help` also ends here, with 0.
    bool InitInstance();
    int exit_code() const { return m_exitCode; }

    // The event loop; returns the program's exit code.
    int Run();

    CMainFrame* main_window() const { return m_frame.get(); }
    sim::phone_simulator* simulator() const { return m_simulator.get(); }
    const lumo_options& options() const { return m_options; }

private:
    int& m_argc;
    char** m_argv;
    std::unique_ptr<QApplication> m_app;  // only when none existed
    lumo_options m_options;
    int m_exitCode = 0;
    std::unique_ptr<sim::phone_simulator> m_simulator;
    std::unique_ptr<CMainFrame> m_frame;  // last: destroyed first
};

}  // namespace lumo
