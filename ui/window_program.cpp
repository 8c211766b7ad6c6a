#include "ui/window_program.h"

#include <csignal>

#include "transport/trace_log.h"
#include "ui/lumo_app.h"

namespace lumo {

int run_window_program(int argc, char** argv, const std::function<int(CLumoApp&)>& started) {
    // A window program keeps its standard output quiet: the trace goes to the log file
    // only. A closed pipe on either output is no reason to die.
    trace_log_set_echo(timestamp_echo::none);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);  // a file at the size limit is a failed write, told
    CLumoApp app(argc, argv);
    if (!app.InitInstance()) return app.exit_code();
    if (started)
        if (const int status = started(app); status != 0) return status;
    return app.Run();
}

}  // namespace lumo
