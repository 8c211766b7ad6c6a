#include "efs/tree_restore.h"

#include <algorithm>
#include <map>
#include <set>

#include "efs/efs_errors.h"

namespace lumo {
namespace {

using action = restore_step::action;
using kind = tree_difference::kind;

std::string octal(std::int32_t bits) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(bits & efs_mode_permissions));
    return text;
}

class planner {
public:
    planner(const backup_contents& backup, bool delete_extra) : backup_(backup), delete_extra_(delete_extra) {}

    restore_plan plan;

    void difference(const tree_difference& d) {
        if (d.has(kind::only_on_phone)) {
            if (delete_extra_) remove(d.phone, true);
        } else if (d.has(kind::only_in_backup)) {
            add_tree(d.backup);
        } else if (d.has(kind::type)) {
            if (d.phone.type == entry_directory && !delete_extra_) {
                plan.kept.push_back({d.path, d.phone});
                return;
            }
            remove(d.phone, false);
            add_tree(d.backup);
        } else {
            if (d.has(kind::contents)) {
                write(d.backup);
            } else if (d.has(kind::mode)) {
                set_mode(d.backup);
            }
            if (d.has(kind::link_target)) {
                restore_step step = step_for(action::make_link, d.backup);
                step.replaces = true;
                writes_.push_back(std::move(step));
            }
        }
    }

    // The folder restored into, which the phone lacks: made with its parents.
    void top_folder() {
        tree_entry top;
        top.type = entry_directory;
        folders_.push_back(step_for(action::make_folder, top));
    }

    void unreadable(const std::string& path) {
        for (const tree_entry& b : backup_.entries)
            if (b.path == path && b.type == entry_file) return write(b);
    }

    void finish() {
        std::reverse(modes_.begin(), modes_.end());  // the deepest folders first
        for (auto* part : {&removals_, &folders_, &writes_, &modes_})
            for (restore_step& step : *part) plan.steps.push_back(std::move(step));
    }

private:
    static restore_step step_for(action what, const tree_entry& entry) {
        restore_step step;
        step.what = what;
        step.path = entry.path;
        step.entry = entry;
        return step;
    }

    void remove(const tree_entry& phone, bool extra) {
        restore_step step = step_for(action::remove, phone);
        step.recursive = phone.type == entry_directory;
        step.extra = extra;
        removals_.push_back(std::move(step));
    }

    void write(const tree_entry& entry) { writes_.push_back(step_for(action::write_file, entry)); }

    void set_mode(const tree_entry& entry) {
        if (!entry.permissions_known) return;
        (entry.type == entry_directory ? modes_ : writes_).push_back(step_for(action::set_mode, entry));
    }

    void add_one(const tree_entry& entry) {
        switch (entry.type) {
            case entry_directory:
                folders_.push_back(step_for(action::make_folder, entry));
                set_mode(entry);
                break;
            case entry_file: write(entry); break;
            case entry_link: writes_.push_back(step_for(action::make_link, entry)); break;
        }
    }

    // The entry, and for a folder everything the backup holds below it.
    void add_tree(const tree_entry& top) {
        add_one(top);
        if (top.type != entry_directory) return;
        for (const tree_entry& b : backup_.entries)
            if (lies_below(b.path, top.path)) add_one(b);
    }

    const backup_contents& backup_;
    const bool delete_extra_;
    std::vector<restore_step> removals_, folders_, writes_, modes_;
};

class restorer {
public:
    restorer(efs_mgr& mgr, const std::string& backup_path, const backup_contents& backup, const std::string& phone_dir,
             restore_observer& observer)
        : mgr_(mgr), backup_path_(backup_path), backup_(backup), phone_dir_(phone_dir), observer_(observer) {}

    restore_result result;

    void run(const restore_plan& plan) {
        result.unchanged = plan.unchanged;
        result.skipped = plan.kept.size();
        std::set<std::string> files;
        for (const restore_step& step : plan.steps) {
            if (step.what == action::write_file) {
                files.insert(step.path);
                continue;
            }
            if (step.what == action::make_link || (step.what == action::set_mode && step.entry.type != entry_directory))
                continue;  // after the files
            if (step.what == action::set_mode) continue;  // last
            if (!one(step)) return;
        }
        if (!files.empty()) {
            std::uint64_t bytes = 0;
            for (const tree_entry& e : backup_.entries)
                if (e.type == entry_file && files.count(e.path)) bytes += e.size;
            observer_.totals(files.size(), bytes);
            std::string error;
            const bool read = each_backup_file(
                backup_path_, backup_, files,
                [&](const tree_entry& entry, const std::string& local) {
                    for (const restore_step& step : plan.steps)
                        if (step.what == action::write_file && step.path == entry.path) return write(step, local);
                    return true;
                },
                error);
            if (stopped()) return;
            if (!read) {
                result.stopped = restore_result::stop::backup;
                result.backup_error = error;
                return;
            }
        }
        for (const restore_step& step : plan.steps)
            if (step.what == action::make_link || (step.what == action::set_mode && step.entry.type != entry_directory))
                if (!one(step)) return;
        for (const restore_step& step : plan.steps)
            if (step.what == action::set_mode && step.entry.type == entry_directory)
                if (!one(step)) return;
        result.written = written_.size();
        result.failed = failed_.size();
    }

private:
    bool stopped() const { return result.stopped != restore_result::stop::none; }

    void stop(restore_result::stop why, const std::string& path, const efs_mgr::outcome& how = {}) {
        if (stopped()) return;
        result.stopped = why;
        result.stop_path = path;
        result.stop_outcome = how;
        result.written = written_.size();
        result.failed = failed_.size();
    }

    // Whether a step cannot be taken because something it needs failed: the removal
    // of what stood in its way, or the making of a folder above it.
    bool blocked(const std::string& path) const {
        for (const std::string& failed : blocking_)
            if (path == failed || lies_below(path, failed)) return true;
        return false;
    }

    // Reports a step; false when the restore must stop there.
    bool done(const restore_step& step, const std::string& phone_path, const restore_step_result& how,
              const efs_mgr::outcome& outcome) {
        observer_.step_done(step, phone_path, how);
        if (how.ok) {
            if (step.what == action::remove) {
                if (step.extra) ++result.deleted;
            } else {
                written_.insert(step.path);
            }
            return true;
        }
        if (outcome.why == efs_mgr::failure::cancelled) {
            stop(restore_result::stop::interrupted, phone_path);
            return false;
        }
        if (outcome.phone_gone()) {
            stop(restore_result::stop::phone_lost, phone_path, outcome);
            return false;
        }
        failed_.insert(step.path);
        if (step.what == action::remove || step.what == action::make_folder) blocking_.push_back(step.path);
        return true;
    }

    bool carry_on(const std::string& phone_path) {
        if (stopped()) return false;
        if (observer_.stop_requested()) stop(restore_result::stop::interrupted, phone_path);
        return !stopped();
    }

    bool write(const restore_step& step, const std::string& local) {
        const std::string phone_path = phone_path_below(phone_dir_, step.path);
        if (!carry_on(phone_path)) return false;
        if (blocked(step.path)) return true;
        upload_options how;
        if (step.entry.permissions_known) {
            how.mode = step.entry.permissions;
            how.set_mode_after = true;
        }
        restore_step_result r;
        r.copy = upload_file(mgr_, local, phone_path, observer_.file_starting(phone_path), how);
        observer_.file_done(phone_path, r.copy);
        r.ok = static_cast<bool>(r.copy);
        r.outcome = r.copy.outcome;
        return done(step, phone_path, r, r.copy.outcome);
    }

    bool one(const restore_step& step) {
        const std::string phone_path = phone_path_below(phone_dir_, step.path);
        if (!carry_on(phone_path)) return false;
        if (step.what != action::remove && blocked(step.path)) return true;
        restore_step_result r;
        switch (step.what) {
            case action::remove:
                r.removal = remove_phone_entry(mgr_, phone_path, {step.recursive, false});
                r.ok = static_cast<bool>(r.removal);
                r.outcome = r.removal.outcome;
                break;
            case action::make_folder:
                if (step.path.empty()) {
                    // The folder restored into, and each folder above it the phone lacks.
                    for (std::size_t at = phone_path.find('/', 1); at != std::string::npos;
                         at = phone_path.find('/', at + 1))
                        mgr_.make_directory(phone_path.substr(0, at).c_str());
                }
                r.ok = mgr_.make_directory(phone_path.c_str());
                r.outcome = mgr_.last_outcome();
                if (!r.ok && r.outcome.refused(efs_eexist)) {
                    efs_dir_entry there;
                    r.ok = mgr_.entry_at(phone_path.c_str(), there, false) && there.type == entry_directory;
                }
                break;
            case action::make_link:
                r.ok = !step.replaces || mgr_.unlink_file(phone_path.c_str()) || mgr_.refused(efs_enoent);
                if (r.ok) r.ok = mgr_.make_link(step.entry.link_target.c_str(), phone_path.c_str());
                r.outcome = mgr_.last_outcome();
                break;
            case action::set_mode:
                r.ok = mgr_.change_mode(phone_path.c_str(), step.entry.permissions);
                r.outcome = mgr_.last_outcome();
                break;
            case action::write_file: return true;
        }
        if (r.ok) r.outcome = {};
        return done(step, phone_path, r, r.outcome);
    }

    efs_mgr& mgr_;
    const std::string& backup_path_;
    const backup_contents& backup_;
    const std::string& phone_dir_;
    restore_observer& observer_;
    std::set<std::string> written_, failed_;
    std::vector<std::string> blocking_;
};

}  // namespace

restore_plan plan_restore(const backup_contents& backup, const compare_result& compared, bool delete_extra) {
    planner make(backup, delete_extra);
    make.plan.unchanged = compared.same;
    if (compared.top_missing) make.top_folder();
    for (const tree_difference& d : compared.differences) make.difference(d);
    for (const compare_result::unread& u : compared.unreadable) make.unreadable(u.path);
    make.finish();
    return std::move(make.plan);
}

std::string describe(const restore_step& step, const std::string& shown) {
    switch (step.what) {
        case action::remove: return (step.extra ? "delete " : "remove what is in the way: ") + shown;
        case action::make_folder: return "make folder " + shown;
        case action::write_file: return "write " + shown;
        case action::make_link: return "link " + shown + " -> " + step.entry.link_target;
        case action::set_mode: return "set mode " + octal(step.entry.permissions) + " of " + shown;
    }
    return shown;
}

failure_words describe_failure(const restore_step& step, const std::string& shown,
                               const restore_step_result& result, const copy_story& story) {
    switch (step.what) {
        case action::write_file: return describe(result.copy, story);
        case action::remove: {
            const std::string& where = result.removal.path;
            return {"cannot remove " + shown + ": " + removal_reason(result.removal, story.show ? story.show(where) : where),
                    false, false};
        }
        default:
            return {"cannot " + describe(step, shown) + ": " + outcome_reason(result.outcome),
                    result.outcome.phone_gone(), result.outcome.why == efs_mgr::failure::cancelled};
    }
}

std::string describe(const restore_kept&, const std::string& shown) {
    return "kept " + shown + ": a folder on the phone stands where the backup has a file or a link "
                             "(--delete replaces it)";
}

restore_result run_restore(efs_mgr& mgr, const std::string& backup_path, const backup_contents& backup,
                           const std::string& phone_dir, const restore_plan& plan, restore_observer& observer) {
    restorer run(mgr, backup_path, backup, phone_dir, observer);
    run.run(plan);
    return std::move(run.result);
}

}  // namespace lumo
