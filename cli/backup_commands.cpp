#include "cli/backup_commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>

#include "cli/cli_output.h"
#include "cli/command_words.h"
#include "cli/interrupt.h"
#include "cli/terminal_text.h"
#include "efs/backup_archive.h"
#include "efs/backup_source.h"
#include "efs/tree_compare.h"
#include "efs/phone_tree.h"
#include "efs/tree_copy.h"
#include "efs/tree_restore.h"

namespace lumo::cli {
namespace {

using json = nlohmann::ordered_json;
using failure = efs_mgr::failure;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string count_text(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The phone folder operand, where the command has one: "/" when it is left out.
std::string phone_dir_operand(const command_line& line, std::size_t index) {
    if (line.operands.size() <= index) return "/";
    const std::string& dir = line.operands[index];
    if (dir.empty() || dir[0] != '/') throw command_error(exit_usage, shown(dir) + ": phone paths start with /");
    return dir;
}

// Ends a command whose walk or reads stopped early, in the words of the stop.
[[noreturn]] void stopped(session& s, phone_tree::stop why, const std::string& path, const efs_mgr::outcome& how,
                          const char* verb) {
    switch (why) {
        case phone_tree::stop::interrupted: stop_interrupted(std::string(verb) + " stopped before " + shown(path));
        case phone_tree::stop::cut_short: throw command_error(exit_failed, cut_short_text(path));
        case phone_tree::stop::top:
        case phone_tree::stop::phone_lost:
        case phone_tree::stop::none: break;
    }
    s.fail(path, how);
}

// Reads the backup a command compares with, or ends it.
backup_contents read_backup_or_fail(const command_line& line, const std::string& path, bool hash_data) {
    backup_contents contents;
    std::string error;
    if (!read_backup(path, tree_filter(line.filters), hash_data, contents, error))
        throw command_error(exit_failed, printable(error));
    for (const std::string& name : contents.unusable)
        warn(shown(path) + ": left out " + shown(name) + ": not a file, folder or link that can lie in the folder");
    for (const std::string& name : contents.damaged)
        report(shown(path) + ": " + shown(name) + " is damaged: its bytes do not match the manifest's SHA-256");
    return contents;
}

// What the tool shows of a job over many files: the file's own bar, labelled with the
// files and bytes of the whole done so far; Ctrl-C stops it between files.
class tree_report : public restore_observer {
public:
    explicit tree_report(const command_line& line) : line_(line) {}

    void totals(std::uint64_t files, std::uint64_t bytes) override {
        files_total_ = files;
        bytes_total_ = bytes;
        files_done_ = bytes_done_ = 0;
    }

    copy_observer file_starting(const std::string& phone_path) override {
        const std::string label = "[" + std::to_string(files_done_ + 1) + "/" + std::to_string(files_total_) +
                                  " files, " + std::to_string(bytes_done_) + "/" + std::to_string(bytes_total_) +
                                  " bytes] " + shown(phone_path);
        bar_ = std::make_unique<progress_display>(label, progress_settings(line_));
        return {bar_.get(), interrupted()};
    }

    void file_done(const std::string&, const copy_result& result) override {
        if (bar_) bar_->clear();
        bar_.reset();
        ++files_done_;
        bytes_done_ += result.bytes_done;
    }

    bool stop_requested() override { return interrupting_signal() != 0; }

    // Only a restore has steps.
    void step_done(const restore_step&, const std::string&, const restore_step_result&) override {}

protected:
    const command_line& line_;

private:
    std::unique_ptr<progress_display> bar_;
    std::uint64_t files_total_ = 0, bytes_total_ = 0, files_done_ = 0, bytes_done_ = 0;
};

// ---- backup ------------------------------------------------------------------------------

module_identity identity_of(const session& s) {
    module_identity module;
    module.port = s.port();
    if (const auto& found = s.resolved().module) {
        const device_info& device = found->device;
        if (!device.vendor_id.empty()) module.usb_id = device.vendor_id + ":" + device.product_id;
        module.serial = device.serial;
    }
    return module;
}

}  // namespace

int command_backup(session& s, const command_line& line) {
    // With one operand it is the archive; with two the phone folder comes first.
    const std::string phone_dir = line.operands.size() == 2 ? phone_dir_operand(line, 0) : "/";
    const std::string archive = line.operands.back();
    archive_compression compression;
    if (!archive_compression_of(archive, compression))
        throw command_error(exit_usage, shown(archive) +
                                            ": an archive's name ends in .tar, .tar.gz, .tar.zst, .tar.bz2 or .tar.xz");

    backup_options how;
    how.filter = tree_filter(line.filters);
    how.verify = line.verify;
    how.module = identity_of(s);
    tree_report progress(line);
    const auto start = std::chrono::steady_clock::now();
    const backup_result done = write_backup(s.mgr(), phone_dir, archive, how, progress);

    for (const tree_problem& problem : done.problems) {
        if (problem.what == tree_problem::kind::details_unknown) continue;
        warn(describe(problem, shown(problem.path)));
    }
    switch (done.stopped) {
        case backup_result::stop::none: break;
        case backup_result::stop::archive: throw command_error(exit_failed, printable(done.archive_error));
        case backup_result::stop::top: stopped(s, phone_tree::stop::top, done.stop_path, done.stop_outcome, "backup");
        case backup_result::stop::phone_lost:
            stopped(s, phone_tree::stop::phone_lost, done.stop_path, done.stop_outcome, "backup");
        case backup_result::stop::interrupted:
            stopped(s, phone_tree::stop::interrupted, done.stop_path, done.stop_outcome, "backup; no archive was written");
        case backup_result::stop::cut_short:
            stopped(s, phone_tree::stop::cut_short, done.stop_path, done.stop_outcome, "backup");
    }
    for (const backup_miss& miss : done.missed) {
        if (miss.differed)
            report("not in the backup: " + shown(miss.path) + ": it read differently the second time");
        else
            report(std::string("not in the backup: ") + copy_failure(miss.read, story_of(s, miss.path, archive, false, false)).what());
    }
    const std::size_t unlisted = std::count_if(done.problems.begin(), done.problems.end(), [](const tree_problem& p) {
        return p.what == tree_problem::kind::folder_unreadable || p.what == tree_problem::kind::link_unreadable;
    });
    std::fprintf(stderr, "%s\n",
                 (transfer_summary("backed up " + count_text(done.files, "file", "files"), done.bytes,
                                   seconds_since(start)) +
                  "; " + count_text(done.folders, "folder", "folders") + ", " +
                  count_text(done.links, "link", "links") + ", " +
                  std::to_string(done.missed.size() + unlisted) + " not read, into " + shown(archive))
                     .c_str());
    return done.missed.empty() && unlisted == 0 ? exit_ok : exit_failed;
}

namespace {

// ---- diff --------------------------------------------------------------------------------

json side_json(const tree_entry& e) {
    json out;
    out["type"] = type_name(e.type);
    out["mode"] = e.permissions_known ? json(e.permissions) : json(nullptr);
    if (e.type == entry_file) {
        out["size"] = e.size;
        out["sha256"] = e.sha256.empty() ? json(nullptr) : json(e.sha256);
    }
    if (e.type == entry_link) out["link_target"] = json_text(e.link_target);
    return out;
}

json difference_json(const tree_difference& d) {
    json out;
    out["path"] = json_text(d.path);
    out["path_hex"] = hex_bytes(d.path);
    json kinds = json::array();
    for (const tree_difference::kind k : d.kinds) kinds.push_back(difference_name(k));
    out["kinds"] = std::move(kinds);
    const bool in_backup = !d.has(tree_difference::kind::only_on_phone);
    const bool on_phone = !d.has(tree_difference::kind::only_in_backup);
    out["backup"] = in_backup ? side_json(d.backup) : json(nullptr);
    out["phone"] = on_phone ? side_json(d.phone) : json(nullptr);
    return out;
}

// Compares, or ends the command when the comparison could not be made.
compare_result compare_or_fail(session& s, const command_line& line, const backup_contents& backup,
                               const std::string& phone_dir, const char* verb, bool missing_top_is_empty) {
    tree_report progress(line);
    compare_result compared = compare_with_phone_tree(s.mgr(), backup, phone_dir, tree_filter(line.filters), progress,
                                                      missing_top_is_empty);
    for (const tree_problem& problem : compared.problems)
        if (problem.what != tree_problem::kind::details_unknown) warn(describe(problem, shown(problem.path)));
    if (!compared) stopped(s, compared.stopped, compared.stop_path, compared.stop_outcome, verb);
    for (const compare_result::unread& u : compared.unreadable)
        report("cannot compare " + shown(phone_path_below(phone_dir, u.path)) + ": " +
               outcome_reason(u.read.outcome));
    return compared;
}

}  // namespace

int command_diff(session& s, const command_line& line) {
    const std::string& backup_path = line.operands[0];
    const std::string phone_dir = phone_dir_operand(line, 1);
    const backup_contents backup = read_backup_or_fail(line, backup_path, line.checksum);
    const compare_result compared = compare_or_fail(s, line, backup, phone_dir, "diff", false);

    if (line.json) {
        json list = json::array();
        for (const tree_difference& d : compared.differences) list.push_back(difference_json(d));
        std::printf("%s\n", json_controls_escaped(list.dump(2)).c_str());
    } else {
        for (const tree_difference& d : compared.differences) std::printf("%s\n", describe(d, shown(d.path)).c_str());
    }
    if (!compared.differences.empty()) {
        std::fflush(stdout);
        const std::size_t n = compared.differences.size();
        report(std::to_string(n) + (n == 1 ? " entry differs" : " entries differ") + " between " +
               shown(backup_path) + " and " + shown(phone_dir));
    }
    const bool whole = compared.unreadable.empty() && backup.damaged.empty() && backup.unusable.empty();
    return compared.differences.empty() && whole ? exit_ok : exit_failed;
}

namespace {

// ---- restore ------------------------------------------------------------------------------

class restore_report : public tree_report {
public:
    restore_report(session& s, const command_line& line, const std::string& backup_path)
        : tree_report(line), s_(s), backup_path_(backup_path) {}

    void step_done(const restore_step& step, const std::string& phone_path, const restore_step_result& how) override {
        if (how.ok) {
            if (step.what == restore_step::action::write_file) warn_unconfirmed(how.copy, phone_path);
            return say(line_, describe(step, shown(phone_path)));
        }
        if (how.outcome.why == failure::cancelled) return;
        if (step.what == restore_step::action::write_file) {
            warn_left_behind(how.copy);
            // The tool's words for a copy (an interrupted wait for a local file, too).
            return report(copy_failure(how.copy, story_of(s_, phone_path, backup_path_, true, false)).what());
        }
        report(describe_failure(step, shown(phone_path), how, story_of(s_, phone_path, backup_path_, true, false)).text);
    }

private:
    session& s_;
    const std::string& backup_path_;
};

}  // namespace

int command_restore(session& s, const command_line& line) {
    const std::string& backup_path = line.operands[0];
    const std::string phone_dir = phone_dir_operand(line, 1);
    const backup_contents backup = read_backup_or_fail(line, backup_path, false);
    const compare_result compared = compare_or_fail(s, line, backup, phone_dir, "restore", true);
    const restore_plan plan = plan_restore(backup, compared, line.delete_extra);

    if (line.dry_run) {
        for (const restore_step& step : plan.steps)
            std::printf("%s\n", describe(step, shown(phone_path_below(phone_dir, step.path))).c_str());
        for (const restore_kept& kept : plan.kept)
            std::printf("%s\n", describe(kept, shown(phone_path_below(phone_dir, kept.path))).c_str());
        return exit_ok;
    }
    if (!plan.steps.empty()) {
        tree_notice times;
        times.what = tree_notice::kind::no_times;
        warn(describe(times, ""));
    }
    for (const restore_kept& kept : plan.kept) warn(describe(kept, shown(phone_path_below(phone_dir, kept.path))));

    restore_report progress(s, line, backup_path);
    const restore_result done = run_restore(s.mgr(), backup_path, backup, phone_dir, plan, progress);
    std::fprintf(stderr, "restored: %llu written, %llu unchanged, %llu deleted, %llu skipped, %llu failed\n",
                 static_cast<unsigned long long>(done.written), static_cast<unsigned long long>(done.unchanged),
                 static_cast<unsigned long long>(done.deleted), static_cast<unsigned long long>(done.skipped),
                 static_cast<unsigned long long>(done.failed));
    switch (done.stopped) {
        case restore_result::stop::none: break;
        case restore_result::stop::backup: throw command_error(exit_failed, printable(done.backup_error));
        case restore_result::stop::interrupted:
            stop_interrupted("restore stopped before " + shown(done.stop_path) +
                             "; every file written so far is whole");
        case restore_result::stop::phone_lost: s.fail(done.stop_path, done.stop_outcome);
    }
    const bool whole = compared.unreadable.empty() && backup.unusable.empty() && plan.kept.empty();
    return done.failed == 0 && whole ? exit_ok : exit_failed;
}

}  // namespace lumo::cli
