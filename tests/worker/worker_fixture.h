// The worker's surroundings for tests: a simulated phone on a real pty, and recording
// stand-ins for the main frame, the two panes and the message box.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "efs/efs_errors.h"
#include "efs/efs_request.h"
#include "efs/efs_types.h"
#include "platform/message_window.h"
#include "sim/phone_simulator.h"
#include "sim_phone.h"
#include "transport/serial_link.h"
#include "transport/trace_log.h"
#include "efs/efs_mgr.h"
#include "worker/efs_thread.h"
#include "worker/panes.h"

namespace lumo::test {

using namespace std::chrono_literals;
using bytes = std::vector<std::uint8_t>;
// Bounds every wait so that no test can hang; a phone that lists without end keeps a
// request busy for long.
constexpr auto patience = 90s;

// Everything the stand-ins see, in the order they see it, under one lock.
class recorder {
public:
    template <class F>
    auto with(F f) {
        std::lock_guard lock(mutex_);
        return f();
    }
    // Like with(), and wakes the waiters (still under the lock, so a waiter that then
    // destroys this recorder cannot race the wake-up).
    template <class F>
    void change(F f) {
        std::lock_guard lock(mutex_);
        f();
        changed_.notify_all();
    }
    bool wait_until(std::function<bool()> done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience, done);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

struct window_message {
    bool sent;  // send_message rather than post_message
    std::uint32_t message;
    wparam_t wparam;
    efs_statfs_info totals;  // copy of what WM_EFS_SPACE_INFO pointed to
    bool operator==(const window_message& o) const {
        return sent == o.sent && message == o.message && wparam == o.wparam;
    }
};

inline window_message posted(std::uint32_t message, wparam_t wparam = 0) { return {false, message, wparam, {}}; }

inline std::ostream& operator<<(std::ostream& out, const window_message& m) {
    return out << (m.sent ? "sent " : "posted ") << std::hex << "0x" << m.message << std::dec << "(" << m.wparam << ")";
}

// The main frame as the worker sees it.
class recording_window : public message_window {
public:
    bool post_message(std::uint32_t message, wparam_t wparam, lparam_t lparam) override {
        EXPECT_EQ(lparam, 0);
        log_.change([&] { messages_.push_back({false, message, wparam, {}}); });
        return true;
    }
    lparam_t send_message(std::uint32_t message, wparam_t wparam, lparam_t lparam) override {
        EXPECT_EQ(lparam, 0);
        window_message m{true, message, wparam, {}};
        if (message == WM_EFS_SPACE_INFO) m.totals = *reinterpret_cast<const efs_statfs_info*>(wparam);
        log_.change([&] { messages_.push_back(m); });
        return 0;
    }
    std::vector<window_message> messages() {
        return log_.with([&] { return messages_; });
    }
    bool wait_for_count(std::size_t count) {
        return log_.wait_until([&] { return messages_.size() >= count; });
    }

private:
    recorder log_;
    std::vector<window_message> messages_;
};

// One call into a pane: which pane, the tree item, the names handed over and the
// listed path (list pane only).
struct pane_call {
    std::string pane;
    tree_item_id item;
    std::vector<std::string> names;
    std::string path;
};

class recording_panes : public tree_pane, public list_pane {
public:
    void PopulateChildren(tree_item_id item, const std::vector<efs_dir_entry>& entries) override {
        log_.with([&] { calls_.push_back({"tree", item, names_of(entries), ""}); });
    }
    void FillFromEntries(const std::string& path, const std::vector<efs_dir_entry>& entries) override {
        log_.with([&] {
            calls_.push_back({"list", 0, names_of(entries), path});
            last_entries_ = entries;
        });
    }
    std::vector<pane_call> calls() {
        return log_.with([&] { return calls_; });
    }
    std::vector<efs_dir_entry> last_entries() {
        return log_.with([&] { return last_entries_; });
    }
    void clear() {
        log_.with([&] { calls_.clear(); });
    }

private:
    static std::vector<std::string> names_of(const std::vector<efs_dir_entry>& entries) {
        std::vector<std::string> names;
        for (const auto& e : entries) names.push_back(e.name);
        return names;
    }
    recorder log_;
    std::vector<pane_call> calls_;
    std::vector<efs_dir_entry> last_entries_;
};

// The user's side of the window: records each message; while held, a box stays open
// (the worker waits). Also records the status texts, the replace questions (answered
// with answer_replace), the lost connections and the transfers announced.
class recording_box : public user_host {
public:
    void show_message(const std::string& text) override {
        log_.change([&] { texts_.push_back(text); });
        log_.wait_until([&] { return !held_; });
    }
    bool confirm_replace(const std::string& phone_path, const efs_stat_info& existing, const std::string&) override {
        bool answer = false;
        log_.change([&] {
            questions_.push_back(phone_path + " " + std::to_string(existing.size));
            answer = replace_answer_;
        });
        return answer;
    }
    void show_status(const std::string& text) override {
        log_.change([&] { statuses_.push_back(text); });
    }
    void show_warning(const std::string& text) override {
        log_.change([&] { warnings_.push_back(text); });
    }
    void show_properties(const std::string& path, const efs_stat_info& info) override {
        log_.change([&] { properties_.emplace_back(path, info); });
    }
    std::vector<std::pair<std::string, efs_stat_info>> properties() {
        return log_.with([&] { return properties_; });
    }
    void phone_unreachable(phone_unreachable_reason why) override {
        log_.change([&] { unreachable_.push_back(why); });
    }
    void transfer_starting(std::uint64_t transfer, const std::string& source, const std::string& destination,
                           bool) override {
        log_.change([&] {
            last_transfer_ = transfer;
            transfers_.push_back(source + " -> " + destination);
        });
    }
    void transfer_ended(std::uint64_t transfer) override {
        log_.change([&] { ended_.push_back(transfer); });
    }
    std::vector<std::uint64_t> ended() {
        return log_.with([&] { return ended_; });
    }
    void hold() {
        log_.with([&] { held_ = true; });
    }
    void dismiss() {
        log_.change([&] { held_ = false; });
    }
    void answer_replace(bool yes) {
        log_.with([&] { replace_answer_ = yes; });
    }
    bool wait_for_count(std::size_t count) {
        return log_.wait_until([&] { return texts_.size() >= count; });
    }
    bool wait_for_transfer() {
        return log_.wait_until([&] { return last_transfer_ != 0; });
    }
    std::vector<std::string> texts() {
        return log_.with([&] { return texts_; });
    }
    std::vector<std::string> questions() {
        return log_.with([&] { return questions_; });
    }
    std::vector<std::string> statuses() {
        return log_.with([&] { return statuses_; });
    }
    std::vector<std::string> warnings() {
        return log_.with([&] { return warnings_; });
    }
    std::vector<phone_unreachable_reason> unreachable() {
        return log_.with([&] { return unreachable_; });
    }
    std::vector<std::string> transfers() {
        return log_.with([&] { return transfers_; });
    }
    std::uint64_t last_transfer() {
        return log_.with([&] { return last_transfer_; });
    }

private:
    recorder log_;
    std::vector<std::string> texts_, questions_, statuses_, warnings_, transfers_;
    std::vector<std::pair<std::string, efs_stat_info>> properties_;
    std::vector<phone_unreachable_reason> unreachable_;
    std::uint64_t last_transfer_ = 0;
    std::vector<std::uint64_t> ended_;
    bool held_ = false;
    bool replace_answer_ = false;
};

// Local files for the tests: the shared helpers, by the names used here.
inline void write_file(const std::string& path, const bytes& data) { write_local(path, data); }
inline bytes read_file(const std::string& path) { return read_local(path); }

// A simulated phone on the link, the recorders in place; the handlers can be called
// directly (efs_mgr is used by this thread alone).
class phone_test : public ::testing::Test {
protected:
    void SetUp() override {
        trace_log_set_echo(timestamp_echo::none);
        // The worker's tests count 1 KiB requests and progress steps.
        efs_mgr::instance()->set_forced_chunk(1024);
        set_tree_pane(&panes);
        set_list_pane(&panes);
        set_user_host(&box);
        start_phone();
    }
    void TearDown() override {
        set_tree_pane(nullptr);
        set_list_pane(nullptr);
        set_user_host(nullptr);
        port_disconnect();
        if (phone) phone->stop();
    }

    // (Re)starts the simulated phone with `options` and opens the link to it.
    void start_phone(sim::sim_options options = {}) {
        port_disconnect();
        phone = std::make_unique<sim::phone_simulator>(std::move(options));
        ASSERT_TRUE(phone->start()) << phone->error();
        ASSERT_TRUE(port_connect(phone->slave_path().c_str()));
    }

    // Host path of a phone path.
    std::string host(const std::string& phone_path) const { return phone->root() + phone_path; }

    // The EFS sub-commands received so far, in order, consecutive syncs counted once.
    std::vector<int> sub_commands() const {
        std::vector<int> subs;
        for (const auto& f : phone->requests()) {
            if (f.size() < 8 || f[0] != 0x7E || f[1] != 0x01) continue;
            const int sub = f[6] | f[7] << 8;
            if (sub == efs_sync && !subs.empty() && subs.back() == sub) continue;
            subs.push_back(sub);
        }
        return subs;
    }

    std::unique_ptr<sim::phone_simulator> phone;
    recording_window window;
    recording_panes panes;
    recording_box box;
};

// The same with the worker thread running; the test posts requests to it.
class worker_test : public phone_test {
protected:
    void SetUp() override {
        phone_test::SetUp();
        if (HasFatalFailure()) return;
        efs_thread* worker = start_efs_thread();
        ASSERT_NE(worker, nullptr);
        id = worker->id();
    }
    void TearDown() override {
        box.dismiss();
        post_request(id, WM_QUIT);
        EXPECT_TRUE(wait_for_thread_exit(id, patience));
        phone_test::TearDown();
    }

    template <class Record>
    void post(std::uint32_t message, Record* record) {
        ASSERT_TRUE(post_request(id, message, record));
    }

    // Waits until every request posted so far has run: requests run in posting order,
    // so once a totals query posted now has answered, all before it are done.
    bool settle() {
        const std::size_t answered = fence.messages().size();
        if (!post_request(id, WM_EFS_QUERY_SPACE, new efs_space_request{"/", &fence})) return false;
        return fence.wait_for_count(answered + 1);
    }

    thread_id id = 0;
    recording_window fence;  // answers settle()
};

}  // namespace lumo::test
