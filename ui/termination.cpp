/*
 * Carries SIGTERM out of the signal handler into the Qt event loop: the handler writes to a pipe,
 * a notifier on its read end wakes the loop, and the stop function runs there as ordinary code.
 * The pipe is made once and kept; notifier and function are replaced at each catch_termination.
 */
#include "ui/termination.h"

#include <QSocketNotifier>

#include <csignal>
#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace lumo {
namespace {

// The handler only writes a byte into the pipe; the notifier hears it in the loop.
int wake_pipe[2] = {-1, -1};

// write() may be called in a signal handler; allocating memory or calling Qt may not.
extern "C" void on_terminate(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_pipe[1], &byte, 1);
}

struct listener {
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void()> stop;
};

listener& current() {
    static listener instance;
    return instance;
}

}  // namespace

void catch_termination(std::function<void()> stop) {
    if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    listener& l = current();
    l.stop = std::move(stop);
    l.notifier = std::make_unique<QSocketNotifier>(wake_pipe[0], QSocketNotifier::Read);
    QObject::connect(l.notifier.get(), &QSocketNotifier::activated, [] {
        char drained[16];
        // Several signals can leave several bytes; the non-blocking read takes them all, for one
        // call of stop.
        while (::read(wake_pipe[0], drained, sizeof drained) > 0) {
        }
        if (current().stop) current().stop();
    });
    // The handler goes in last, when pipe and notifier are ready for its byte.
    struct sigaction action {};
    action.sa_handler = on_terminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
}

void release_termination() {
    std::signal(SIGTERM, SIG_DFL);
    listener& l = current();
    l.notifier.reset();
    l.stop = nullptr;
}

}  // namespace lumo
