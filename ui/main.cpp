// lumo: the window program.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/command_line.h"
#include "ui/lumo_app.h"
#include "transport/trace_log.h"

int main(int argc, char** argv) {
    // Answered before the window system starts: no display is needed for them.
    if (const auto answer = lumo::early_answer(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc))) {
        std::fputs(answer->c_str(), stdout);
        return 0;
    }
    // A window program keeps its standard output quiet: the trace goes to the log file
    // only. A closed pipe on either output is no reason to die.
    lumo::trace_log_set_echo(lumo::timestamp_echo::none);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);  // a file at the size limit is a failed write, told
    lumo::CLumoApp app(argc, argv);
    if (!app.InitInstance()) return app.exit_code();
    return app.Run();
}
