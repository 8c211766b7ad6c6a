#include "cli/interrupt.h"

#include <csignal>

#include <signal.h>

namespace lumo::cli {
namespace {

// Written only by the handler: the one kind of object a handler may write.
volatile std::sig_atomic_t caught = 0;

extern "C" void on_interrupt(int signal) {
    if (caught != 0) {
        // Asked twice: give up the clean-up and end as the signal ends a program.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    caught = signal;
}

}  // namespace

void catch_interrupts() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART needed: the link's waits repeat themselves when a signal cuts in.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int interrupting_signal() { return caught; }

cancel_check interrupted() {
    return [] { return caught != 0; };
}

int interrupted_status(int signal) { return 128 + signal; }

}  // namespace lumo::cli
