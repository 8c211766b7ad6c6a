#include "worker/panes.h"

#include <atomic>

namespace lumo {
namespace {

// Set on the interface thread, read on the worker.
std::atomic<tree_pane*> the_tree_pane{nullptr};
std::atomic<list_pane*> the_list_pane{nullptr};
std::atomic<user_host*> the_user_host{nullptr};

}  // namespace

void set_tree_pane(tree_pane* pane) { the_tree_pane = pane; }
void set_list_pane(list_pane* pane) { the_list_pane = pane; }
void set_user_host(user_host* host) { the_user_host = host; }
tree_pane* current_tree_pane() { return the_tree_pane; }
list_pane* current_list_pane() { return the_list_pane; }
user_host* current_user_host() { return the_user_host; }

}  // namespace lumo
