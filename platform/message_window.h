// A window that other threads can talk to, the way the worker talks to the main frame.
//
// post_message queues the message for the window's own thread and returns at once.
// send_message returns only after the window has handled the message on its own
// thread (so a pointer passed in wparam may point into the sender's storage); when
// the caller already is that thread, the message is handled directly.
#pragma once

#include "platform/messages.h"

namespace lumo {

class message_window {
public:
    virtual ~message_window() = default;
    virtual bool post_message(std::uint32_t message, wparam_t wparam, lparam_t lparam) = 0;
    virtual lparam_t send_message(std::uint32_t message, wparam_t wparam, lparam_t lparam) = 0;
};

}  // namespace lumo
