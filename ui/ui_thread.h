// Running a piece of work on the interface thread from any thread.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

namespace lumo {

// Runs `work` on `context`'s thread and returns when it has run: directly when the
// caller already is that thread (so it can never wait on itself), otherwise as a
// blocking queued call. If `context` goes before the call is delivered, Qt drops the
// call and releases the caller.
template <typename Work>
void run_on_ui_thread(QObject* context, Work&& work) {
    if (QThread::currentThread() == context->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(context, std::forward<Work>(work), Qt::BlockingQueuedConnection);
}

}  // namespace lumo
