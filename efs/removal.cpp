/*
 * Removes one phone entry in stages: refuse the root, look at the entry, then unlink it or walk
 * the tree below it. Each stage that fails returns a result naming its step, and the wording is
 * chosen later from that step. After a tree walk, the walk's report is judged before its return
 * value, and a walk that failed is checked against what the phone still holds.
 */
#include "efs/removal.h"

#include "efs/efs_errors.h"
#include "efs/failure_words.h"
#include "efs/phone_path.h"

namespace lumo {
namespace {

removal_result failed_at(removal_step step, const efs_mgr::outcome& how, const std::string& path) {
    removal_result result;
    result.failed = step;
    result.outcome = how;
    result.path = path;
    return result;
}

}  // namespace

bool removal_result::missing() const {
    // Only the first look counts: an ENOENT from the unlink that follows is reported as a failed
    // removal instead.
    return failed == removal_step::look && outcome.refused(efs_enoent);
}

removal_result remove_phone_entry(efs_mgr& mgr, const std::string& path, const removal_options& options) {
    // Decided from the collapsed path before any request is sent, so "//" and "/efs/.." are caught
    // too.
    const bool root = names_root(path);
    if (root && !options.allow_root) return failed_at(removal_step::root, {}, path);

    efs_dir_entry entry;
    if (!mgr.entry_at(path.c_str(), entry, false)) return failed_at(removal_step::look, mgr.last_outcome(), path);

    if (entry.type != entry_directory) {
        // A file, a link or anything else that is not a directory by itself.
        if (!mgr.unlink_file(path.c_str())) return failed_at(removal_step::remove, mgr.last_outcome(), path);
        removal_result done;
        done.type = entry.type;
        return done;
    }
    if (!options.recursive) {
        // No request failed here, so the outcome stays empty; the type is set by hand because
        // failed_at leaves it at its default.
        removal_result refused = failed_at(removal_step::is_directory, {}, path);
        refused.type = entry_directory;
        return refused;
    }

    const bool gone = mgr.remove_tree(path.c_str());
    // Both are copied now because the checks further down send requests of their own through
    // `mgr`.
    const efs_mgr::listing_report report = mgr.last_listing();
    const efs_mgr::outcome how = mgr.last_outcome();
    removal_result result;
    result.type = entry_directory;
    // The path reported is the offending one inside the tree, not the one the caller gave.
    if (!report.too_long.empty()) return failed_at(removal_step::too_long, how, report.too_long);
    if (!report.too_deep.empty()) return failed_at(removal_step::too_deep, how, report.too_deep);
    // A phone that lists without end was not walked whole, whatever is left.
    if (report.cut_short) return failed_at(removal_step::cut_short, how, path);
    if (gone) return result;
    // The root itself is the phone's to keep: emptied is done.
    if (root) {
        std::vector<efs_dir_entry> left;
        // Names are enough to tell whether anything is left. A failed listing proves nothing and
        // falls through to the check below.
        if (mgr.list_directory(path.c_str(), left, efs_mgr::listing_fields::names_only) && left.empty()) return result;
    }
    // Whatever refused to go below it keeps the directory; a directory that is not there
    // any more went after all.
    efs_dir_entry still;
    // The look must fail with ENOENT in particular; a lost reply would not show that the directory
    // is gone.
    if (!mgr.entry_at(path.c_str(), still, false) && mgr.refused(efs_enoent)) return result;
    // Reports how the walk ended, not how the later look went.
    return failed_at(removal_step::not_all_removed, how, path);
}

std::string removal_reason(const removal_result& result, const std::string& shown_path) {
    switch (result.failed) {
        case removal_step::root: return "it names the root directory /";
        // This step carries no phone error, so the text for EISDIR is asked for directly.
        case removal_step::is_directory: return phone_error_text(efs_eisdir);
        case removal_step::too_long:
            return "part of it lies beyond what a request can name (" + std::to_string(efs_mgr::max_path_length) +
                   " bytes): " + shown_path + "; nothing was removed";
        case removal_step::too_deep:
            return "part of it lies deeper than " + std::to_string(efs_mgr::walk_depth_limit) +
                   " levels: " + shown_path + "; nothing was removed";
        case removal_step::cut_short:
            return "the phone listed more entries than can be taken in (" +
                   std::to_string(efs_mgr::max_directory_entries) + " in one directory, " +
                   std::to_string(efs_mgr::max_walk_entries) + " in all): the listing was cut short, and so was "
                   "the removal";
        case removal_step::not_all_removed: return "could not remove everything below it";
        case removal_step::look:
        // Only these two steps take their words from the outcome of the failed request.
        case removal_step::remove: return outcome_reason(result.outcome);
        case removal_step::none: break;
    }
    return "removed";
}

}  // namespace lumo
