// The handlers of the worker's requests, one per request number. They run on the
// worker thread, one at a time; each runs its request to completion through
// efs_mgr and reports only through the request's window, the panes and the user host
// (worker/panes.h). A handler never frees its record.
//
// Every failure is told, naming what was to be done, to which file, and why
// ("Cannot delete /efs/a: No such file or directory (error 2)"), with three
// exceptions: when the port itself failed, the user host is told that the link is
// lost (once: the window then disconnects); when the port is closed (the user
// disconnected, or the phone was found gone) nothing is added; and a copy the user
// cancelled says nothing.
//
// Reports:
//   on_connect      phone_unreachable(no_answer) when no handshake succeeds
//   on_list_dir     tree pane PopulateChildren, then list pane FillFromEntries (with the
//                   listed path); both untouched when the listing fails; a message
//                   when the phone listed more than a listing takes in (see efs_mgr)
//   on_list_path    tree pane PopulatePath for each ancestor listed, then as on_list_dir
//                   with PopulatePath for the directory
//   on_put_file     confirm_replace first when the request asks for it and the phone
//                   file exists; transfer_starting; WM_EFS_PROGRESS_BEGIN (size),
//                   _STEP (from the transfer), _END. An existing phone file is
//                   replaced safely (upload_file): a failed or cancelled copy keeps it.
//   on_get_file     transfer_starting; WM_EFS_PROGRESS_BEGIN (size, 0 when unknown),
//                   _STEP, _END; then, like on_put_file, transfer_ended before any
//                   failure is told
//   on_query_space  WM_EFS_SPACE_INFO, sent, with the totals (all 0 after a failure,
//                   and then a status text that says the free space is unknown)
//   on_stat         user_host::show_properties with the entry's stat
//   on_rename       a message when the new name is taken ("Cannot rename A to B: B
//                   already exists") or the phone refuses
//   on_remove_tree, on_clear_scrub
//                   a message when the walk was cut short, as for a listing
//   the others      only their failures: the listing the interface posts next shows
//                   the result
#pragma once

#include <string>

#include "worker/efs_requests.h"

namespace lumo {

// The start-up handshake, at most handshake_attempts (five) attempts; true at the
// first that succeeds. The attempts appear in the trace log.
bool on_connect();

void on_list_dir(const efs_list_request& request);
// The ancestors first, quietly (each into the tree only), then the directory as
// on_list_dir lists it, into the tree's node of its path. A directory that cannot be
// listed is told once and changes no pane.
void on_list_path(const efs_list_path_request& request);
void on_put_file(const efs_put_request& request);
void on_get_file(const efs_get_request& request);
void on_remove_file(const std::string& path);
void on_query_space(const efs_space_request& request);
void on_make_dir(const std::string& path);
void on_remove_tree(const std::string& path);
// Empties the phone's scrub folder "/efs_public/fs_scrub/1/", whatever is selected.
void on_clear_scrub();
void on_stat(const efs_stat_request& request);
// Refuses a new name that is already taken (the phone might replace it) and says so.
void on_rename(const efs_rename_request& request);

}  // namespace lumo
