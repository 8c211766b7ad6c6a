/*
 * Puts into words what a job is doing and how it ended, keeping no state between calls. The
 * captions name the work under way; the report functions turn an outcome into a job_report with a
 * kind of end, a summary line and rows of detail. Each report function first gives a silent report
 * for a job that stopped because the phone went away, then words the reason for a stop, and
 * otherwise counts what was done. The plan functions do the same for a restore that has not
 * started yet.
 */
#include "ui/tree_job_text.h"

#include "efs/efs_mgr.h"
#include "efs/failure_words.h"
#include "efs/phone_tree.h"
#include "efs/tree_entry.h"
#include "ui/figures_text.h"

namespace lumo {
namespace {

// Only 1 takes the singular: "0 files", "1 file", "2 files".
std::string count_text(std::uint64_t n, const char* one, const char* many) {
    return grouped(n) + " " + (n == 1 ? one : many);
}

// The phone listed more than a walk takes in: what was read is not the whole tree.
std::string cut_short_words(const std::string& path) {
    // The limits come from the constants of efs_mgr, so the text follows when they change.
    return "The phone listed more entries in " + path + " than can be taken in (" +
           std::to_string(efs_mgr::max_directory_entries) + " in one directory, " +
           std::to_string(efs_mgr::max_walk_entries) + " in all)";
}

// What a walk could not take in, one row each (entries the phone gave no details of
// are taken as they are, and said nothing of).
void add_problems(const std::vector<tree_problem>& problems, std::vector<std::string>& rows) {
    // Rows are counted by the callers: backup_report gives their number as "not read" and
    // compare_report takes extra ones as entries not compared. A row for details_unknown would
    // make both summaries wrong.
    for (const tree_problem& problem : problems)
        if (problem.what != tree_problem::kind::details_unknown) rows.push_back(describe(problem, problem.path));
}

// Puts the whole message into the text and leaves the rows empty, for jobs that stopped with
// nothing to list.
job_report failure(std::string text) { return {job_report::end::failed, std::move(text), {}}; }

job_report cancelled(std::string text) { return {job_report::end::cancelled, std::move(text), {}}; }

// The words end in a space because job_file_caption puts the path right behind them.
const char* verb_of(tree_job_kind kind) {
    switch (kind) {
        case tree_job_kind::backup: return "Backing up ";
        case tree_job_kind::compare: return "Comparing ";
        case tree_job_kind::restore: return "Restoring ";
        case tree_job_kind::upload:
        case tree_job_kind::download: return "Copying ";
    }
    // Reached only with a value that is none of the enumerators. There is no default label, so a
    // compiler can warn when a new kind is left out.
    return "";
}

}  // namespace

// Names the job as a whole by its subject, while job_file_caption names one file of it. Only
// compare and restore mention the phone; uploads and downloads read the same.
std::string job_caption(tree_job_kind kind, const std::string& subject) {
    switch (kind) {
        case tree_job_kind::backup: return "Backing up " + subject;
        case tree_job_kind::compare: return "Comparing " + subject + " with the phone";
        case tree_job_kind::restore: return "Restoring " + subject + " onto the phone";
        case tree_job_kind::upload:
        case tree_job_kind::download: return "Copying " + subject;
    }
    return subject;
}

std::string job_file_caption(tree_job_kind kind, const std::string& phone_path, std::uint64_t number,
                             std::uint64_t files) {
    // The noun follows the total and not the position: file 1 of 5 gives "(1 of 5 files)", and a
    // job with a single file gives "(1 of 1 file)".
    return verb_of(kind) + phone_path + " (" + grouped(number) + " of " + count_text(files, "file", "files") + ")";
}

job_report backup_report(const backup_outcome& outcome, const std::string& port) {
    const backup_result& r = outcome.result;
    // Tested before the reasons for a stop, so that a backup that failed with the phone gone says
    // nothing, whichever reason it carries.
    if (!r && outcome.phone_gone) return {job_report::end::silent, {}, {}};
    const std::string subject = "Cannot back up " + outcome.phone_dir + " into " + outcome.archive_path + ": ";
    // Only a backup that ran to its end gets past this switch; every other case returns a report
    // without rows, and the misses collected so far are not listed.
    switch (r.stopped) {
        case backup_result::stop::none: break;
        case backup_result::stop::archive: return failure(subject + r.archive_error);
        case backup_result::stop::interrupted: return cancelled("Backup cancelled; no archive was written");
        case backup_result::stop::cut_short: return failure(subject + cut_short_words(r.stop_path));
        case backup_result::stop::top:
        case backup_result::stop::phone_lost:
            return failure(subject + describe(r.stop_outcome, r.stop_path, port).text);
    }
    job_report report;
    // A miss has one of three causes, tried in this order: the two readings differed, a problem
    // already put into words, or a failed read that describe() has to explain.
    for (const backup_miss& miss : r.missed) {
        if (miss.differed)
            report.rows.push_back("not in the backup: " + miss.path + ": it read differently the second time");
        else if (!miss.problem.empty())
            report.rows.push_back("not in the backup: " + miss.path + ": " + miss.problem);
        else
            report.rows.push_back("not in the backup: " +
                                  describe(miss.read, {miss.path, outcome.archive_path, false, false, port, {}}).text);
    }
    // Added before the summary is built, because its "not read" figure is the number of rows: 2
    // misses and 1 problem give "3 not read".
    add_problems(r.problems, report.rows);
    report.text = "Backed up " + outcome.phone_dir + " into " + outcome.archive_path + ": " +
                  count_text(r.files, "file", "files") + " (" + count_text(r.bytes, "byte", "bytes") + "), " +
                  count_text(r.folders, "folder", "folders") + ", " + count_text(r.links, "link", "links") + "; " +
                  grouped(report.rows.size()) + " not read";
    return report;
}

job_report compare_report(const compare_outcome& outcome, const std::string& port) {
    // Comes first because without a readable backup there is no comparison whose result could be
    // looked at.
    if (!outcome.backup_read) return failure("Cannot read the backup " + outcome.backup_path + ": " + outcome.read_error);
    const compare_result& c = outcome.compared;
    if (!c && outcome.phone_gone) return {job_report::end::silent, {}, {}};
    const std::string subject = "Cannot compare " + outcome.backup_path + " with " + outcome.phone_dir + ": ";
    // As in backup_report, a comparison that stopped early returns here, so differences found up
    // to then are never shown as if they were all of them.
    switch (c.stopped) {
        case compare_result::stop::none: break;
        case compare_result::stop::interrupted: return cancelled("Comparison cancelled");
        case compare_result::stop::cut_short: return failure(subject + cut_short_words(c.stop_path));
        case compare_result::stop::top:
        case compare_result::stop::phone_lost:
            return failure(subject + describe(c.stop_outcome, c.stop_path, port).text);
    }
    job_report report;
    for (const tree_difference& d : c.differences)
        report.rows.push_back(describe(d, phone_path_below(outcome.phone_dir, d.path)));
    // Taken before the other rows are added, so that the headline counts real differences only.
    const std::size_t differences = report.rows.size();
    for (const compare_result::unread& u : c.unreadable)
        report.rows.push_back("cannot compare " + phone_path_below(outcome.phone_dir, u.path) + ": " +
                              outcome_reason(u.read.outcome));
    // Faults of the backup itself go among the rows as well, since the phone cannot be checked
    // against these entries.
    for (const std::string& name : outcome.backup.damaged)
        report.rows.push_back("in the backup, " + name + " is damaged: its bytes do not match the manifest's SHA-256");
    for (const std::string& name : outcome.backup.unusable)
        report.rows.push_back("in the backup, " + name + " is left out: not a file, folder or link that can lie in the folder");
    add_problems(c.problems, report.rows);
    // With 2 differences and 1 unreadable entry the text starts with "2 differences between" and
    // ends with "; some entries could not be compared". With 0 differences and 1 damaged entry it
    // says "No differences" with the same ending.
    report.text = differences == 0 ? "No differences between " + outcome.backup_path + " and " + outcome.phone_dir
                                   : count_text(differences, "difference", "differences") + " between " +
                                         outcome.backup_path + " and " + outcome.phone_dir;
    if (report.rows.size() > differences) report.text += "; some entries could not be compared";
    return report;
}

job_report restore_report(const restore_outcome& outcome, const std::string& port) {
    const restore_result& r = outcome.result;
    // Silent only when the loss of the phone is what stopped the restore. One that was cancelled
    // or stopped by its backup is reported even if the phone has gone since, because files may
    // have been written.
    if (r.stopped == restore_result::stop::phone_lost && outcome.phone_gone) return {job_report::end::silent, {}, {}};
    job_report report;
    // Set before the switch, so that the failures are listed however the restore ended.
    report.rows = outcome.failures;
    // All five figures are given even when they are 0, and each text below ends with them, since a
    // restore that stopped halfway has already changed the phone.
    const std::string counts = grouped(r.written) + " written, " + grouped(r.unchanged) + " unchanged, " +
                               grouped(r.deleted) + " deleted, " + grouped(r.skipped) + " skipped, " +
                               grouped(r.failed) + " failed";
    // Only the two stops that count as failures set report.how; the others leave it at its
    // default.
    switch (r.stopped) {
        case restore_result::stop::none:
            report.text = "Restored " + outcome.backup_path + " onto " + outcome.phone_dir + ": " + counts;
            break;
        case restore_result::stop::interrupted:
            report.text = "Restore cancelled before " + r.stop_path + "; every file written so far is whole: " + counts;
            break;
        case restore_result::stop::phone_lost:
            report.how = job_report::end::failed;
            report.text = "Restore stopped: " + describe(r.stop_outcome, r.stop_path, port).text + "; " + counts;
            break;
        case restore_result::stop::backup:
            report.how = job_report::end::failed;
            report.text = "Restore stopped: " + r.backup_error + "; " + counts;
            break;
    }
    return report;
}

job_report copy_report(const copy_outcome& outcome, const std::string& port) {
    const tree_result& r = outcome.result;
    // A copy that reached its end is reported even if the phone has gone since; any stop with the
    // phone gone is silent.
    if (r.stopped != tree_result::stop::none && outcome.phone_gone) return {job_report::end::silent, {}, {}};
    std::string counts = count_text(r.files, "file", "files") + " (" + count_text(r.bytes, "byte", "bytes") + "), " +
                         count_text(r.links, "link", "links");
    // Skipped and failed entries are mentioned only when there are some: 3 files of 10 bytes in
    // all, no links and 1 failure give "3 files (10 bytes), 0 links, 1 failed".
    if (r.skipped) counts += ", " + grouped(r.skipped) + " skipped";
    if (r.failed) counts += ", " + grouped(r.failed) + " failed";
    job_report report;
    report.rows = outcome.failures;
    switch (r.stopped) {
        case tree_result::stop::none:
            report.text = "Copied to " + outcome.destination_dir + ": " + counts;
            // Nothing to read through: a word in the status bar.
            report.how = report.rows.empty() ? job_report::end::noted : job_report::end::done;
            return report;
        case tree_result::stop::interrupted:
            report.how = job_report::end::cancelled;
            report.text = "Copy cancelled; every file copied so far is whole: " + counts;
            return report;
        // The one text without counts: it names the destination that could not be used, not a copy
        // broken off on the way.
        case tree_result::stop::top:
            report.how = job_report::end::failed;
            // For a local error the path and the bare reason are joined here; for other failures
            // describe() is given the path and the port and words the whole.
            report.text = r.stop_outcome.why == efs_mgr::failure::local_error
                              ? "Cannot copy to " + r.stop_path + ": " + outcome_reason(r.stop_outcome)
                              : "Cannot copy to " + describe(r.stop_outcome, r.stop_path, port).text;
            return report;
        case tree_result::stop::phone_lost:
            report.how = job_report::end::failed;
            report.text = "Copy stopped: " + describe(r.stop_outcome, r.stop_path, port).text + "; " + counts;
            return report;
        case tree_result::stop::cut_short:
            report.how = job_report::end::failed;
            report.text = "Copy stopped: " + cut_short_words(r.stop_path) + "; " + counts;
            return report;
    }
    // Each case above returns, so this is reached only with a value outside the enumerators.
    return report;
}

// The changes come first, in the order of the plan, and then the entries it keeps. Both are shown
// with their path below phone_dir.
std::vector<std::string> plan_rows(const restore_plan& plan, const std::string& phone_dir) {
    std::vector<std::string> rows;
    for (const restore_step& step : plan.steps) rows.push_back(describe(step, phone_path_below(phone_dir, step.path)));
    for (const restore_kept& kept : plan.kept) rows.push_back(describe(kept, phone_path_below(phone_dir, kept.path)));
    return rows;
}

std::string plan_summary(const restore_plan& plan, const std::string& backup_path) {
    // Only steps count as changes; entries that are kept do not.
    if (plan.steps.empty()) return "Nothing to change: the phone holds what " + backup_path + " holds";
    // One step with 4 entries unchanged reads "makes 1 change on the phone (4 unchanged)".
    return "Restoring " + backup_path + " makes " + count_text(plan.steps.size(), "change", "changes") +
           " on the phone (" + grouped(plan.unchanged) + " unchanged); nothing changes until you press Restore";
}

}  // namespace lumo
