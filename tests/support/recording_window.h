// A window that records what it is posted and sent, in order, from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/message_window.h"

namespace lumo::test {

struct recorded_message {
    std::uint32_t message;
    wparam_t wparam;
    bool sent;  // send_message rather than post_message
    bool operator==(const recorded_message&) const = default;
};

class recording_window : public message_window {
public:
    bool post_message(std::uint32_t message, wparam_t wparam, lparam_t) override {
        std::lock_guard<std::mutex> guard(lock_);
        messages_.push_back({message, wparam, false});
        return true;
    }
    lparam_t send_message(std::uint32_t message, wparam_t wparam, lparam_t) override {
        std::lock_guard<std::mutex> guard(lock_);
        messages_.push_back({message, wparam, true});
        return 0;
    }
    std::vector<recorded_message> messages() const {
        std::lock_guard<std::mutex> guard(lock_);
        return messages_;
    }
    // The wparams of every message with this number, in order.
    std::vector<wparam_t> params_of(std::uint32_t message) const {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<wparam_t> out;
        for (const auto& m : messages_)
            if (m.message == message) out.push_back(m.wparam);
        return out;
    }

private:
    mutable std::mutex lock_;
    std::vector<recorded_message> messages_;
};

}  // namespace lumo::test
