#include "efs/phone_tree.h"

#include "efs/failure_words.h"
#include "efs/phone_path.h"

namespace lumo {
namespace {

using failure = efs_mgr::failure;
using kind = tree_problem::kind;

class phone_walker {
public:
    phone_walker(efs_mgr& mgr, const std::string& top, const tree_filter& filter,
                 const std::function<bool()>& stop_requested)
        : mgr_(mgr), top_(top), filter_(filter), stop_requested_(stop_requested) {}

    phone_tree tree;

    void run() {
        std::vector<efs_dir_entry> listed;
        if (!list(top_, listed)) {
            if (tree.stopped == phone_tree::stop::none) stop(phone_tree::stop::top, top_, mgr_.last_outcome());
            return;
        }
        take(listed, "", 0);
    }

private:
    bool stopped() const { return tree.stopped != phone_tree::stop::none; }

    void stop(phone_tree::stop why, const std::string& path, const efs_mgr::outcome& how = {}) {
        if (stopped()) return;
        tree.stopped = why;
        tree.stop_path = path;
        tree.stop_outcome = how;
    }

    void problem(kind what, const std::string& path, const efs_mgr::outcome& how = {}, std::uint64_t count = 0) {
        if (how.phone_gone()) return stop(phone_tree::stop::phone_lost, path, how);
        tree.problems.push_back({what, path, how, count});
    }

    // One folder's entries whole; false when it cannot be listed or the walk stopped.
    bool list(const std::string& phone_dir, std::vector<efs_dir_entry>& entries) {
        switch (list_whole_folder(mgr_, phone_dir, entries)) {
            case folder_listing::whole: break;
            case folder_listing::refused: return false;
            case folder_listing::phone_lost:
                stop(phone_tree::stop::phone_lost, phone_dir, lost_outcome());
                return false;
            case folder_listing::cut_short: stop(phone_tree::stop::cut_short, phone_dir); return false;
        }
        if (const std::size_t dropped = mgr_.last_listing().dropped) problem(kind::names_dropped, phone_dir, {}, dropped);
        return true;
    }

    // Why a listing found the phone gone: its last request's outcome, or a reply that
    // broke the listing off.
    efs_mgr::outcome lost_outcome() const {
        const efs_mgr::outcome how = mgr_.last_outcome();
        return how.phone_gone() ? how : efs_mgr::outcome{failure::bad_reply};
    }

    void take(const std::vector<efs_dir_entry>& listed, const std::string& folder, int depth) {
        for (const efs_dir_entry& e : listed) {
            if (stopped()) return;
            const std::string relative = folder.empty() ? e.name : folder + "/" + e.name;
            const std::string phone_path = phone_path_below(top_, relative);
            if (filter_.excludes(relative, e.type == entry_directory)) continue;

            tree_entry entry;
            entry.path = relative;
            entry.type = e.type;
            if (efs_details_unknown(e)) {
                problem(kind::details_unknown, phone_path);
            } else {
                entry.permissions = e.mode & efs_mode_permissions;
                entry.permissions_known = e.mode != 0;
                entry.size = e.type == entry_file ? static_cast<std::uint32_t>(e.size) : 0;
                entry.mtime = static_cast<std::uint32_t>(e.mtime);
            }
            if (e.type == entry_link && !mgr_.read_link(phone_path.c_str(), entry.link_target)) {
                problem(kind::link_unreadable, phone_path, mgr_.last_outcome());
                continue;
            }
            if (e.type == entry_file) {
                ++tree.files;
                tree.bytes += entry.size;
            }
            tree.entries.push_back(entry);
            // However many folders the phone lists, a walk takes in no more than this.
            if (tree.entries.size() >= efs_mgr::max_walk_entries)
                return stop(phone_tree::stop::cut_short, phone_path);
            if (e.type != entry_directory) continue;

            if (depth + 1 >= efs_mgr::walk_depth_limit) {
                problem(kind::too_deep, phone_path);
                continue;
            }
            if (stop_requested_ && stop_requested_()) return stop(phone_tree::stop::interrupted, phone_path);
            std::vector<efs_dir_entry> below;
            if (!list(phone_path, below)) {
                if (!stopped()) problem(kind::folder_unreadable, phone_path, mgr_.last_outcome());
                continue;
            }
            take(below, relative, depth + 1);
        }
    }

    efs_mgr& mgr_;
    const std::string top_;
    const tree_filter& filter_;
    const std::function<bool()>& stop_requested_;
};

}  // namespace

folder_listing list_whole_folder(efs_mgr& mgr, const std::string& dir, std::vector<efs_dir_entry>& entries) {
    if (!mgr.list_directory(dir.c_str(), entries))
        return mgr.last_outcome().phone_gone() ? folder_listing::phone_lost : folder_listing::refused;
    const efs_mgr::listing_report& report = mgr.last_listing();
    if (report.cut_short) return folder_listing::cut_short;
    // A reply that broke the listing off: what came is not the folder.
    if (!report.complete) return folder_listing::phone_lost;
    return folder_listing::whole;
}

phone_tree walk_phone_tree(efs_mgr& mgr, const std::string& top, const tree_filter& filter,
                           const std::function<bool()>& stop_requested) {
    phone_walker walk(mgr, top, filter, stop_requested);
    walk.run();
    return std::move(walk.tree);
}

std::string describe(const tree_problem& problem, const std::string& shown) {
    const std::string reason = outcome_reason(problem.outcome);
    switch (problem.what) {
        case kind::folder_unreadable: return "cannot list " + shown + ": " + reason;
        case kind::link_unreadable: return "cannot read the link " + shown + ": " + reason;
        case kind::details_unknown: return "the phone did not give the details of " + shown;
        case kind::names_dropped:
            return shown + ": left out " + std::to_string(problem.count) +
                   " entries named \"\", \".\", \"..\" or with a \"/\"";
        case kind::too_deep: return "skipping " + shown + ": too deep";
    }
    return shown;
}

}  // namespace lumo
