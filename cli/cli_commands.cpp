#include "cli/cli_commands.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli/cli_output.h"
#include "cli/cli_progress.h"
#include "cli/command_words.h"
#include "cli/interrupt.h"
#include "cli/terminal_text.h"
#include "efs/efs_errors.h"
#include "efs/failure_words.h"
#include "efs/file_copies.h"
#include "efs/local_io.h"
#include "efs/phone_path.h"
#include "efs/phone_rename.h"
#include "efs/removal.h"
#include "efs/tree_copy.h"

namespace lumo::cli {
namespace fs = std::filesystem;

namespace {

using failure = efs_mgr::failure;
using json = nlohmann::ordered_json;

// strerror may reuse its buffer, so its text is copied into a string at once. An error number of 0
// would read as "Success", which makes no sense after a failure, hence the other wording.
std::string reason(int error_number) { return error_number ? std::strerror(error_number) : "unknown error"; }

// Meant to be called between two phone operations, where stopping leaves no step half done; `what`
// becomes the message, so it should say how far the command came.
void stop_if_interrupted(const std::string& what) {
    if (interrupting_signal()) stop_interrupted(what);
}

// ---- one file to or from the phone ----------------------------------------------------

[[noreturn]] void copy_failed(const copy_result& result, const copy_story& story) {
    warn_left_behind(result);
    throw copy_failure(result, story);
}

// Copies one phone file to `local`, which must already be the full file name: command_get has
// turned a folder into a name by then. The progress line is cleared before any message, or the two
// would share a line on the terminal.
void download(session& s, const command_line& line, const std::string& phone_file, const fs::path& local) {
    progress_display progress(shown(phone_file), progress_settings(line));
    download_options how;
    how.keep_existing = line.no_clobber;
    how.verify = line.verify;
    const copy_result result = download_file(s.mgr(), phone_file, local.string(), {&progress, interrupted()}, how);
    progress.clear();
    // Looked at before success or failure, so that a file kept because of no_clobber gets neither
    // a transfer summary nor an error, and the command still ends with exit_ok.
    if (result.skipped) return say(line, "skipped " + shown(local) + ": it exists");
    if (!result) copy_failed(result, story_of(s, phone_file, local, false, false));
    say(line, transfer_summary(shown(phone_file), result.bytes_done, progress.seconds()));
}

// Copies one local file to the phone. The result's written_to, when not empty, is the path that
// really received the data; the summary then reads "/a -> /b", and the warning about an
// unconfirmed commit names /b.
void upload(session& s, const command_line& line, const fs::path& local, const std::string& phone_path) {
    upload_options how;
    how.in_place = line.in_place;
    how.keep_existing = line.no_clobber;
    how.verify = line.verify;
    // Leftover temporaries are cleared just for a copy that is not made in place.
    how.clear_stale_temporaries = !line.in_place;
    struct stat st {};
    // The mask keeps the permission bits with setuid, setgid and sticky and drops the file type:
    // 0100644 becomes 0644. If stat fails, how.mode stays at its default and the upload goes on,
    // to report an unreadable file itself.
    if (line.preserve && ::stat(local.c_str(), &st) == 0) how.mode = static_cast<std::int32_t>(st.st_mode & 07777);

    progress_display progress(shown(phone_path), progress_settings(line));
    const copy_result result = upload_file(s.mgr(), local.string(), phone_path, {&progress, interrupted()}, how);
    progress.clear();
    if (result.skipped) return say(line, "skipped " + shown(phone_path) + ": it exists");
    if (!result) copy_failed(result, story_of(s, phone_path, local, true, line.in_place));
    warn_unconfirmed(result, result.written_to.empty() ? phone_path : result.written_to);
    const std::string where =
        result.written_to.empty() ? shown(phone_path) : shown(phone_path) + " -> " + shown(result.written_to);
    say(line, transfer_summary(where, result.bytes_done, progress.seconds()));
}

// ---- listings -------------------------------------------------------------------------

// A listing cut short by a bad reply, or by a phone that does not end it, is not the
// directory. Entries left out for their names are not part of any directory: a warning.
void require_whole_listing(session& s, const std::string& dir) {
    // Reads the report of the latest listing, so it must follow list_directory with no other
    // listing in between. cut_short is tested before complete: a listing that hit the limit is a
    // failure of the command (exit_failed), while an incomplete one counts as a phone that gave no
    // valid reply (exit_no_phone).
    const efs_mgr::listing_report& report = s.mgr().last_listing();
    if (report.cut_short) throw command_error(exit_failed, cut_short_text(dir));
    if (!report.complete)
        throw command_error(exit_no_phone,
                            "no valid reply from the phone on " + shown(s.port()) + " while listing " + shown(dir));
    if (report.dropped)
        warn(shown(dir) + ": left out " + std::to_string(report.dropped) +
             " entries named \"\", \".\", \"..\" or with a \"/\"");
}

// One object of ls --json. When the phone gave no details, the numbers become null instead of a
// misleading 0, but the keys stay, so a reader finds the same fields in every object; name and
// type are still given.
json entry_json(const efs_dir_entry& e, bool unknown) {
    json out;
    out["name"] = json_text(e.name);
    out["name_hex"] = hex_bytes(e.name);
    out["type"] = type_name(e.type);
    const auto value = [unknown](std::int32_t v) { return unknown ? json(nullptr) : json(v); };
    out["size"] = value(e.size);
    out["mode"] = value(e.mode);
    out["mtime"] = value(e.mtime);
    out["atime"] = value(e.atime);
    out["ctime"] = value(e.ctime);
    return out;
}

std::string long_line(const efs_dir_entry& e, bool unknown) {
    std::string mode = mode_string(e.type, e.mode);
    if (unknown) mode.replace(1, std::string::npos, 9, '?');
    char line[64];
    std::snprintf(line, sizeof line, "%s %10s %s ", mode.c_str(), unknown ? "?" : std::to_string(e.size).c_str(),
                  unknown ? "?               " : time_string(e.mtime).c_str());
    // The name is added outside the fixed buffer, which holds just the columns before it, so a
    // long name is not cut.
    return line + shown(e.name);
}

// ---- trees ------------------------------------------------------------------------------

// What a tree copy tells the user: a progress bar and a line per file, a line per
// notice, a line per failure, and the total at the end.
class tree_report : public tree_copy_observer {
public:
    // Keeps references to the session and the command line, so both must outlive the report;
    // copy_tree makes it on its own stack for one run. `upload` tells which path of a pair is the
    // phone's, since the tree copy speaks of source and destination.
    tree_report(session& s, const command_line& line, bool upload) : s_(s), line_(line), upload_(upload) {}

    // Each file gets a new display, which destroys the previous one. The returned observer holds a
    // bare pointer to it, good until the next file starts or the report is gone.
    copy_observer file_starting(const std::string& source, const std::string& destination) override {
        progress_ = std::make_unique<progress_display>(shown(upload_ ? destination : source), progress_settings(line_));
        return {progress_.get(), interrupted()};
    }

    void file_done(const std::string& source, const std::string& destination, const copy_result& result) override {
        const double seconds = progress_ ? progress_->seconds() : 0;
        if (progress_) progress_->clear();
        const std::string& phone = upload_ ? destination : source;
        if (result.skipped) return say(line_, "skipped " + shown(destination) + ": it exists");
        if (result) {
            if (upload_) warn_unconfirmed(result, result.written_to.empty() ? phone : result.written_to);
            const std::string where =
                result.written_to.empty() ? shown(phone) : shown(phone) + " -> " + shown(result.written_to);
            return say(line_, transfer_summary(where, result.bytes_done, seconds));
        }
        warn_left_behind(result);
        // A stopped copy is told once the tree has stopped.
        if (result.outcome.why == failure::cancelled) return;
        const command_error error =
            copy_failure(result, story_of(s_, phone, upload_ ? source : destination, upload_, line_.in_place));
        if (error.status == exit_failed) report(error.what());
    }

    void notice(const tree_notice& notice) override {
        using kind = tree_notice::kind;
        const std::string text = describe(notice, shown(notice.path));
        switch (notice.what) {
            case kind::link_made:
            case kind::exists_skipped: return say(line_, text);
            case kind::link_failed:
            case kind::mode_failed:
            case kind::folder_failed:
            case kind::in_the_way: report(text); return;
            default: return warn(text);
        }
    }

    // Polled by the tree copy, so that Ctrl-C also takes effect between files, when no single copy
    // is running to notice it.
    bool stop_requested() override { return interrupting_signal() != 0; }

private:
    session& s_;
    const command_line& line_;
    bool upload_;
    // Owned here because it must live from file_starting to file_done; null until the first file
    // starts.
    std::unique_ptr<progress_display> progress_;
};

// "pulled 3 files: 7010 bytes in 0.052 s (131.6 KiB/s); 1 link, 0 skipped, 0 failed"
std::string tree_total(const char* verb, const tree_result& done, double seconds) {
    // The count is part of the verb given to transfer_summary. Links are named only when there are
    // some, while skipped and failed are shown even at 0: one file and no links end in "; 0
    // skipped, 0 failed".
    std::string text = transfer_summary(std::string(verb) + " " + std::to_string(done.files) +
                                            (done.files == 1 ? " file" : " files"),
                                        done.bytes, seconds) +
                       "; ";
    if (done.links) text += std::to_string(done.links) + (done.links == 1 ? " link, " : " links, ");
    return text + std::to_string(done.skipped) + " skipped, " + std::to_string(done.failed) + " failed";
}

// Runs a tree copy, ends with its total, and says why it stopped early if it did.
template <typename Copy>
int copy_tree(session& s, const command_line& line, const char* verb, bool upload, Copy copy) {
    tree_report report(s, line, upload);
    const auto start = std::chrono::steady_clock::now();
    tree_options how;
    how.archive = line.archive;
    how.verify = line.verify;
    how.keep_existing = line.no_clobber;
    how.in_place = line.in_place;
    how.preserve = line.preserve;
    how.filter = tree_filter(line.filters);
    const tree_result done = copy(how, report);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "%s\n", tree_total(verb, done, seconds).c_str());

    switch (done.stopped) {
        case tree_result::stop::none: break;
        case tree_result::stop::top:
            if (done.stop_outcome.why == failure::local_error)
                throw command_error(exit_failed, (upload ? "cannot read " : "cannot create ") + shown(done.stop_path) +
                                                     ": " + reason(done.stop_outcome.local_errno));
            s.fail(done.stop_path, done.stop_outcome);
        case tree_result::stop::phone_lost:
        case tree_result::stop::interrupted:
            // A file's copy that stopped the tree says it best.
            if (!done.stop_copy)
                throw copy_failure(done.stop_copy,
                                   story_of(s, done.stop_path, done.stop_local_path, upload, line.in_place));
            if (done.stopped == tree_result::stop::interrupted)
                stop_interrupted(std::string(upload ? "push" : "pull") + " stopped before " + shown(done.stop_path));
            s.fail(done.stop_path, done.stop_outcome);
        case tree_result::stop::cut_short: throw command_error(exit_failed, cut_short_text(done.stop_path));
    }
    return done.failed ? exit_failed : exit_ok;
}

}  // namespace

// ---- the commands -----------------------------------------------------------------------

int command_ls(session& s, const command_line& line) {
    // Lists one directory. Entries without details are still printed, and the command then ends
    // with a warning and exit_failed, so that a script does not take the listing for a full one.
    const std::string& dir = line.operands[0];
    const bool details = line.long_listing || line.json;
    std::vector<efs_dir_entry> entries;
    // Names alone need no entry's details: nothing is stat'ed.
    s.check(s.mgr().list_directory(dir.c_str(), entries,
                                   details ? efs_mgr::listing_fields::details : efs_mgr::listing_fields::names_only),
            dir);
    // Comes before any output, so a partial listing is never printed as if it were the directory.
    require_whole_listing(s, dir);

    // Sized for all entries even when no details were asked for, because the output loops below
    // index it in both cases.
    std::vector<bool> unknown(entries.size(), false);
    std::vector<std::string> unknown_names;
    if (details && s.mgr().last_listing().unstatted > 0) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            unknown[i] = efs_details_unknown(entries[i]);
            if (unknown[i]) unknown_names.push_back(shown(entries[i].name));
        }
    }

    if (line.json) {
        json list = json::array();
        for (std::size_t i = 0; i < entries.size(); ++i) list.push_back(entry_json(entries[i], unknown[i]));
        std::printf("%s\n", json_controls_escaped(list.dump(2)).c_str());
    } else {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string text = line.long_listing ? long_line(entries[i], unknown[i]) : shown(entries[i].name);
            std::printf("%s\n", text.c_str());
        }
    }
    if (unknown_names.empty()) return exit_ok;
    std::string names;
    for (const std::string& name : unknown_names) names += (names.empty() ? "" : ", ") + name;
    // Standard output is buffered and standard error is not: without the flush the warning could
    // appear ahead of the listing it speaks of.
    std::fflush(stdout);
    warn(shown(dir) + ": the phone did not give the details of " + std::to_string(unknown_names.size()) +
         (unknown_names.size() == 1 ? " entry: " : " entries: ") + names);
    return exit_failed;
}

int command_stat(session& s, const command_line& line) {
    const std::string& path = line.operands[0];
    efs_stat_info info;
    // check gets the path for its message and ends the command on failure, so `info` is read only
    // after a good reply.
    s.check(s.mgr().stat_path(path.c_str(), info), path);
    if (line.json) {
        const json out = {{"mode", info.mode},   {"size", info.size},   {"nlink", info.nlink},
                          {"atime", info.atime}, {"mtime", info.mtime}, {"ctime", info.ctime}};
        std::printf("%s\n", out.dump().c_str());
    } else {
        // The mode is printed whole, in octal, with the file type bits in it: a regular file with
        // permissions 644 reads 100644.
        std::printf("mode: %o\nsize: %d\nlinks: %d\naccessed: %s\nmodified: %s\nchanged: %s\n",
                    static_cast<unsigned>(info.mode), info.size, info.nlink, time_string(info.atime).c_str(),
                    time_string(info.mtime).c_str(), time_string(info.ctime).c_str());
    }
    return exit_ok;
}

int command_df(session& s, const command_line& line) {
    // The operand is optional, and the root stands in for a missing one.
    const std::string path = line.operands.empty() ? "/" : line.operands[0];
    efs_statfs_info t;
    s.check(s.mgr().statfs_path(path.c_str(), t), path);
    // Widened before the multiplication: 2048-byte blocks times 4194304 blocks is 8589934592,
    // which in 32 bits would wrap to 0.
    const std::uint64_t total = std::uint64_t(t.block_size) * t.total_blocks;
    const std::uint64_t avail = std::uint64_t(t.block_size) * t.avail_blocks;
    if (line.json) {
        const json out = {{"block_size", t.block_size}, {"total_blocks", t.total_blocks},
                          {"avail_blocks", t.avail_blocks}, {"total_bytes", total},
                          {"avail_bytes", avail}};
        std::printf("%s\n", out.dump().c_str());
    } else {
        std::printf("block size %u, total %llu bytes (%.2f KB), available %llu bytes (%.2f KB)\n", t.block_size,
                    static_cast<unsigned long long>(total), total / 1024.0, static_cast<unsigned long long>(avail),
                    avail / 1024.0);
    }
    return exit_ok;
}

// Works out the local name, then downloads. Without a second operand the phone file's last
// component is used in the current folder; with an existing folder it is added to that, so "/nv/x"
// to "/tmp" writes "/tmp/x". Another second operand is taken as the file name itself.
int command_get(session& s, const command_line& line) {
    const std::string& phone_file = line.operands[0];
    fs::path local;
    if (line.operands.size() == 2) local = line.operands[1];
    std::error_code ec;
    // The overload with an error code makes a path that does not exist simply "not a folder"
    // instead of an exception.
    if (local.empty() || fs::is_directory(local, ec)) {
        const std::string name = last_component(phone_file);
        // The name comes from a phone path and is about to become a local one, so it is tested
        // before it is joined to the folder.
        if (!safe_local_name(name))
            throw command_error(exit_failed, "cannot name a local file after " + shown(phone_file));
        local = local.empty() ? fs::path(name) : local / name;
    }
    download(s, line, phone_file, local);
    return exit_ok;
}

int command_put(session& s, const command_line& line) {
    const fs::path local = line.operands[0];
    std::string phone_path = line.operands[1];
    // A trailing slash means "into this folder": "a/b.txt" to "/efs/" becomes "/efs/b.txt". back()
    // needs a path that is not empty, which check_operands demands of this operand.
    if (phone_path.back() == '/') phone_path += local.filename().string();
    upload(s, line, local, phone_path);
    return exit_ok;
}

int command_cat(session& s, const command_line& line) {
    const std::string& path = line.operands[0];
    // On a terminal the whole file is looked at before any of it is shown.
    const bool hold = ::isatty(STDOUT_FILENO) == 1 && !line.binary_to_terminal;
    std::vector<std::uint8_t> held;
    // Takes one chunk of the file and returns 0 to go on or an errno to stop; that number comes
    // back as local_errno of the result. errno is read right after write_all, before another call
    // can change it.
    const auto out = [&](const std::uint8_t* data, std::size_t length) {
        if (hold) {
            held.insert(held.end(), data, data + length);
            return 0;
        }
        return write_all(STDOUT_FILENO, data, length) ? 0 : errno;
    };
    const copy_result result = read_phone_file(s.mgr(), path, out, {nullptr, interrupted()});
    if (!result) {
        // The three kinds of failure part here: an interruption, a fault on the phone's side, and
        // a write error on standard output, which is what is left after these two tests.
        if (result.outcome.why == failure::cancelled) stop_interrupted("cat of " + shown(path) + " stopped");
        if (result.outcome.why != failure::local_error) s.fail(path, result.outcome);
        // A reader that went away (cat FILE | head) wants no more and no message.
        if (result.outcome.local_errno == EPIPE) return exit_failed;
        throw command_error(exit_failed, "cannot write standard output: " + reason(result.outcome.local_errno));
    }
    if (!hold) return exit_ok;
    // The whole file is in memory by now, so either all of it is written or nothing but the
    // message.
    if (looks_binary(held.data(), held.size()))
        throw command_error(exit_failed, shown(path) + ": binary data, not written to a terminal "
                                                       "(use --force, or send it to a file or a pipe)");
    if (!write_all(STDOUT_FILENO, held.data(), held.size()) && errno != EPIPE)
        throw command_error(exit_failed, "cannot write standard output: " + reason(errno));
    return exit_ok;
}

int command_mkdir(session& s, const command_line& line) {
    const std::string& path = line.operands[0];
    if (!line.parents) {
        s.check(s.mgr().make_directory(path.c_str()), path);
        return exit_ok;
    }
    // Each directory on the way, from the top: one that is there already is fine.
    std::string prefix;
    // The search starts at `at` + 1, past the slash that ended the last prefix, so each round
    // moves on. "/a//b" gives "/a", then "/a/", which is passed over, then "/a//b". For "/" alone
    // nothing is made and the result is exit_ok.
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t slash = path.find('/', at + 1);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        prefix = path.substr(0, end);
        at = end;
        if (prefix.back() == '/') continue;  // "//" in the path
        stop_if_interrupted("mkdir -p stopped before " + shown(prefix));
        if (s.mgr().make_directory(prefix.c_str())) continue;
        // Saved before stat_path makes a request of its own, so that a failure is reported with
        // the reason why the directory was not made.
        const efs_mgr::outcome refused = s.mgr().last_outcome();
        if (refused.why != failure::phone_error) s.fail(prefix, refused);
        efs_stat_info info;
        // Asking the phone what is there, instead of trusting one error code, tells an existing
        // directory from a file in the way; just the first lets the loop go on.
        if (s.mgr().stat_path(prefix.c_str(), info) && efs_is_directory(info.mode)) continue;
        s.fail(prefix, refused);
    }
    return exit_ok;
}

int command_rm(session& s, const command_line& line) {
    const std::string& path = line.operands[0];
    if (names_root(path) && !line.no_preserve_root)
        throw command_error(exit_usage, "refusing to remove " + shown(path) +
                                            ": it names the root directory / (--no-preserve-root empties it)");
    stop_if_interrupted("rm stopped before it began");
    const removal_result result = remove_phone_entry(s.mgr(), path, {line.recursive, line.no_preserve_root});
    if (result || (result.missing() && line.force)) return exit_ok;
    // Without a valid reply the phone is gone, whatever was being done.
    if (result.outcome.phone_gone())
        s.fail(path, result.outcome);
    std::string text = shown(path) + ": " + removal_reason(result, shown(result.path));
    if (result.failed == removal_step::is_directory) text += " (rm -r removes it with everything below it)";
    throw command_error(exit_failed, text);
}

int command_mv(session& s, const command_line& line) {
    const std::string& from = line.operands[0];
    std::string to = line.operands[1];
    // As with put, a trailing slash means "into this folder": moving "/a/x" to "/b/" renames it to
    // "/b/x".
    if (to.back() == '/') to += last_component(from);
    const rename_result renamed = rename_replacing(s.mgr(), from, to);
    if (renamed) return exit_ok;
    // Told apart from other failures because the old destination is gone by now, and the user must
    // know which name still holds the data.
    if (renamed.destination_removed)
        throw command_error(exit_failed, shown(to) + " was removed to make way, but " + shown(from) +
                                             " could not be renamed to it: " + outcome_reason(renamed.outcome) +
                                             "; the data is still in " + shown(from));
    // A missing folder is named: the phone's "No such file or directory" does not say
    // which side lacks it.
    if (renamed.outcome.refused(efs_enoent)) {
        efs_dir_entry source;
        // If the source is found, the missing thing must be on the other side. If it is not, the
        // phone's own error about `from` is right and is reported below.
        if (s.mgr().entry_at(from.c_str(), source, false)) {
            std::string folder = parent_dir_of(to);
            if (folder.size() > 1) folder.pop_back();  // "/efs/nope", as the user wrote it
            throw command_error(exit_failed, "cannot move " + shown(from) + " to " + shown(to) + ": the folder " +
                                                 shown(folder) + " does not exist");
        }
    }
    s.fail(from, renamed.outcome);
}

int command_pull(session& s, const command_line& line) {
    const std::string phone_dir = line.operands[0];
    const std::string local_dir = line.operands[1];
    // The lambda captures the paths by reference, which holds because copy_tree calls it before it
    // returns.
    return copy_tree(s, line, "pulled", false, [&](const tree_options& how, tree_report& report) {
        return pull_tree(s.mgr(), phone_dir, local_dir, how, report);
    });
}

int command_push(session& s, const command_line& line) {
    const std::string local_dir = line.operands[0];
    const std::string phone_dir = line.operands[1];
    std::error_code ec;
    // Tested before the phone is asked for anything, so a mistyped local folder creates nothing
    // there. A path that cannot be examined counts as not a folder.
    if (!fs::is_directory(local_dir, ec)) throw command_error(exit_failed, "not a folder: " + shown(local_dir));
    return copy_tree(s, line, "pushed", true, [&](const tree_options& how, tree_report& report) {
        return push_tree(s.mgr(), local_dir, phone_dir, how, report);
    });
}

}  // namespace lumo::cli
