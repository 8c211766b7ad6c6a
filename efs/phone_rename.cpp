#include "efs/phone_rename.h"

#include "efs/efs_errors.h"

namespace lumo {

rename_result rename_replacing(efs_mgr& mgr, const std::string& from, const std::string& to) {
    rename_result result;
    result.renamed = mgr.rename_path(from.c_str(), to.c_str());
    result.outcome = mgr.last_outcome();
    if (result.renamed || !result.outcome.refused(efs_eexist))
        return result;
    // A directory at the new name is the phone's to keep or replace, as rename(2) says
    // only an empty one may go; anything else makes way.
    efs_dir_entry there;
    if (!mgr.entry_at(to.c_str(), there, false) || there.type == entry_directory) return result;
    if (!mgr.unlink_file(to.c_str())) {
        result.outcome = mgr.last_outcome();
        return result;
    }
    result.renamed = mgr.rename_path(from.c_str(), to.c_str());
    result.outcome = mgr.last_outcome();
    result.destination_removed = !result.renamed;
    return result;
}

}  // namespace lumo
