// What the worker needs of the interface: the two panes it refills after a listing
// and the user's side of the window (messages, questions, status, connection).
//
// The worker calls these on its own thread. Implementations do their work on the
// interface thread and return once it is done (the worker waits); the interface
// thread never waits for the worker, so this cannot deadlock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "efs/efs_types.h"
#include "worker/efs_requests.h"

namespace lumo {

class tree_pane {
public:
    virtual ~tree_pane() = default;
    // Replaces the node's children by the directories among `entries` and expands it.
    // A node that no longer exists is left alone.
    virtual void PopulateChildren(tree_item_id item, const std::vector<efs_dir_entry>& entries) = 0;
    // The same for the node that shows the phone directory `path` when the call runs;
    // nothing when the tree shows no such node.
    virtual void PopulatePath(const std::string& path, const std::vector<efs_dir_entry>& entries) {
        (void)path;
        (void)entries;
    }
};

class list_pane {
public:
    virtual ~list_pane() = default;
    // Replaces all rows by `entries`, the listing of the phone directory `path`; the
    // pane builds the phone paths of its rows from that directory.
    virtual void FillFromEntries(const std::string& path, const std::vector<efs_dir_entry>& entries) = 0;
};

// Why the window can no longer reach the phone.
enum class phone_unreachable_reason {
    no_answer,  // the phone did not answer the start-up handshake
    link_lost,  // the port failed: the module was unplugged, the line hung up
};

// The user's side of the window: messages, questions, the status bar and the state
// of the connection.
class user_host {
public:
    virtual ~user_host() = default;
    // Shows `text` with an OK button and returns once the user has dismissed it.
    virtual void show_message(const std::string& text) = 0;
    // Asks whether the phone file `phone_path`, which `existing` describes, may be
    // replaced by a copy of the PC file `local_path`; true when the user agrees.
    virtual bool confirm_replace(const std::string& phone_path, const efs_stat_info& existing,
                                 const std::string& local_path) = 0;
    // Shows the properties of the phone entry `path` (Properties): returns at once, the
    // user reads them while the worker goes on.
    virtual void show_properties(const std::string& path, const efs_stat_info& info) = 0;
    // Puts `text` into the status bar, where the totals stand.
    virtual void show_status(const std::string& text) = 0;
    // Shows the warning `text` in the status bar for a while, over the totals, which
    // stay as they are (something the user should know that needs no answer).
    virtual void show_warning(const std::string& text) = 0;
    // The phone cannot be reached any more: the window closes the port, says so and
    // empties its panes.
    virtual void phone_unreachable(phone_unreachable_reason why) = 0;
    // A copy numbered `transfer` (worker/transfer_cancel.h) of `source` to
    // `destination` is about to start; its progress messages follow. `to_phone` tells
    // the direction.
    virtual void transfer_starting(std::uint64_t transfer, const std::string& source,
                                   const std::string& destination, bool to_phone) = 0;
    // Copy `transfer` has ended (done, failed or cancelled) and cleaned up after itself:
    // nothing of it is still under way on the phone.
    virtual void transfer_ended(std::uint64_t transfer) = 0;
};

// Process-wide references, set by the panes (or a front end) when they are created
// and cleared when they go. Null means nobody is listening.
void set_tree_pane(tree_pane* pane);
void set_list_pane(list_pane* pane);
void set_user_host(user_host* host);
tree_pane* current_tree_pane();
list_pane* current_list_pane();
user_host* current_user_host();

}  // namespace lumo
