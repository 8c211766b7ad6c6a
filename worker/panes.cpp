#include "worker/panes.h"

#include <atomic>

namespace lumo {
namespace {

// Set on the interface thread, read on the worker.
std::atomic<tree_pane*> the_tree_pane{nullptr};
std::atomic<list_pane*> the_list_pane{nullptr};
std::atomic<message_box_host*> the_message_box_host{nullptr};

}  // namespace

void set_tree_pane(tree_pane* pane) { the_tree_pane = pane; }
void set_list_pane(list_pane* pane) { the_list_pane = pane; }
void set_message_box_host(message_box_host* host) { the_message_box_host = host; }
tree_pane* current_tree_pane() { return the_tree_pane; }
list_pane* current_list_pane() { return the_list_pane; }
message_box_host* current_message_box_host() { return the_message_box_host; }

}  // namespace lumo
