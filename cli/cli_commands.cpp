#include "cli/cli_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "cli/cli_output.h"
#include "cli/cli_progress.h"
#include "efs/efs_errors.h"
#include "efs/file_copies.h"
#include "efs/phone_path.h"

namespace lumo::cli {
namespace fs = std::filesystem;

namespace {

constexpr int tree_depth_limit = 64;

[[noreturn]] void usage(const std::string& message) { throw command_error(exit_usage, message); }

// Splits flags (given as `known`) from positional arguments.
struct parsed {
    std::vector<std::string> flags;
    arguments positional;
    bool has(const std::string& flag) const { return std::find(flags.begin(), flags.end(), flag) != flags.end(); }
};

parsed parse(const arguments& args, std::initializer_list<const char*> known, std::size_t min_positional,
             std::size_t max_positional, const char* synopsis) {
    parsed out;
    for (const std::string& a : args) {
        if (a.size() > 1 && a[0] == '-') {
            if (std::none_of(known.begin(), known.end(), [&](const char* k) { return a == k; }))
                usage(std::string("unknown option ") + a + "\nusage: lumo-efs " + synopsis);
            out.flags.push_back(a);
        } else {
            out.positional.push_back(a);
        }
    }
    if (out.positional.size() < min_positional || out.positional.size() > max_positional)
        usage(std::string("usage: lumo-efs ") + synopsis);
    return out;
}

// ---- downloads and uploads shared by get/put and pull/push ---------------------------

// "cannot write backup/cfg: Permission denied": what failed on the PC, and the system's reason.
std::string local_problem(const char* action, const fs::path& file, int error_number) {
    return std::string("cannot ") + action + " " + file.string() + ": " + std::strerror(error_number);
}

// Why a copy failed, in the tool's words. The data's own steps (copy, sync) name a
// local file's trouble with `local_action` ("read" or "write") and take anything but
// a refusal for a phone that gave no valid reply; the other steps read like any
// operation on `phone_path`.
[[noreturn]] void copy_failed(const session& s, const copy_result& result, const std::string& phone_path,
                              const fs::path& local, const char* local_action) {
    const efs_mgr::outcome& how = result.outcome;
    switch (result.failed) {
        case copy_step::read_local: throw command_error(exit_failed, local_problem("read", local, how.local_errno));
        case copy_step::local_not_regular:
            throw command_error(exit_failed, "cannot read " + local.string() + ": not a regular file");
        case copy_step::no_space:
            // A totals query that got no valid answer says nothing of the space; a
            // refused one counts as none.
            if (how.why != efs_mgr::failure::none && how.why != efs_mgr::failure::phone_error) s.fail(phone_path, how);
            throw command_error(exit_failed, "Disk space not sufficient");
        case copy_step::copy:
        case copy_step::sync:
            if (how.why == efs_mgr::failure::local_error)
                throw command_error(exit_failed, local_problem(local_action, local, how.local_errno));
            if (how.why == efs_mgr::failure::phone_error)
                throw command_error(exit_failed, phone_path + ": " + phone_error_text(how.error));
            if (how.why == efs_mgr::failure::cancelled) s.fail(phone_path, how);
            throw command_error(exit_no_phone, "no valid reply from the phone on " + s.port());
        case copy_step::open:
        case copy_step::close:
        case copy_step::none: break;
    }
    s.fail(phone_path, how);
}

void download(session& s, const std::string& phone_file, const fs::path& local) {
    progress_display progress;
    const copy_result result = copy_file_to_pc(s.mgr(), phone_file, local.string(), {&progress, {}});
    if (!result) copy_failed(s, result, phone_file, local, "write");
    progress.finish(result.bytes_done);
}

void upload(session& s, const fs::path& local, const std::string& phone_path) {
    progress_display progress;
    const copy_result result = copy_file_to_phone(s.mgr(), local.string(), phone_path, {&progress, {}});
    if (!result) copy_failed(s, result, phone_path, local, "read");
    progress.finish(result.bytes_done);
}

// The phone listed more than a listing takes in.
std::string cut_short_text(const std::string& path) {
    return path + ": the phone listed more entries than lumo-efs takes in (" +
           std::to_string(efs_mgr::max_directory_entries) + " in one directory, " +
           std::to_string(efs_mgr::max_walk_entries) + " in all); the listing was cut short";
}

// A listing cut short by a bad reply, or by a phone that does not end it, is not the
// directory. Entries left out for their names are not part of any directory: a warning.
void require_whole_listing(session& s, const std::string& dir) {
    const efs_mgr::listing_report& report = s.mgr().last_listing();
    if (report.cut_short) throw command_error(exit_failed, cut_short_text(dir));
    if (!report.complete)
        throw command_error(exit_no_phone, "no valid reply from the phone on " + s.port() + " while listing " + dir);
    if (report.dropped)
        std::fprintf(stderr, "lumo-efs: warning: %s: left out %zu entries named \"\", \".\", \"..\" or with a \"/\"\n",
                     dir.c_str(), report.dropped);
}

// ---- listing output ----------------------------------------------------------------

void print_entries_json(const std::vector<efs_dir_entry>& entries) {
    std::printf("[");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const efs_dir_entry& e = entries[i];
        std::printf("%s\n  {\"name\": %s, \"type\": \"%s\", \"size\": %d, \"mode\": %d, \"mtime\": %d, "
                    "\"atime\": %d, \"ctime\": %d}",
                    i ? "," : "", json_string(e.name).c_str(), type_name(e.type), e.size, e.mode, e.mtime, e.atime,
                    e.ctime);
    }
    std::printf("%s]\n", entries.empty() ? "" : "\n");
}

// ---- recursive copies ----------------------------------------------------------------

struct tree_copy {
    session& s;
    int failures = 0;

    void warn(const std::string& text) { std::fprintf(stderr, "lumo-efs: warning: %s\n", text.c_str()); }

    void pull(const std::string& phone_dir, const fs::path& local_dir, int depth) {
        std::error_code ec;
        fs::create_directories(local_dir, ec);
        if (ec) throw command_error(exit_failed, "cannot create " + local_dir.string() + ": " + ec.message());
        std::vector<efs_dir_entry> entries;
        s.check(s.mgr().list_directory(phone_dir.c_str(), entries), phone_dir);
        require_whole_listing(s, phone_dir);
        for (const efs_dir_entry& e : entries) {
            std::string phone_path = join_phone_path(phone_dir, e.name);
            if (!safe_local_name(e.name)) {
                warn("skipping " + json_string(phone_path) + ": not a usable local name");
                continue;
            }
            if (e.type == entry_link) {
                warn("skipping link " + phone_path);
            } else if (e.type == entry_directory) {
                if (depth + 1 >= tree_depth_limit) {
                    warn("skipping " + phone_path + ": too deep");
                    continue;
                }
                pull(phone_path, local_dir / e.name, depth + 1);
            } else {
                attempt([&] { download(s, phone_path, local_dir / e.name); });
            }
        }
    }

    void push(const fs::path& local_dir, const std::string& phone_dir, int depth) {
        if (!s.mgr().make_directory(phone_dir.c_str()) &&
            !(s.mgr().last_failure() == efs_mgr::failure::phone_error && s.mgr().last_error == efs_eexist))
            s.fail(phone_dir);
        std::vector<fs::directory_entry> children;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(local_dir, ec)) children.push_back(entry);
        if (ec) throw command_error(exit_failed, "cannot read " + local_dir.string() + ": " + ec.message());
        std::sort(children.begin(), children.end());
        for (const auto& child : children) {
            std::string phone_path = join_phone_path(phone_dir, child.path().filename().string());
            if (child.is_symlink(ec) || !(child.is_regular_file(ec) || child.is_directory(ec))) {
                warn("skipping " + child.path().string() + ": neither a regular file nor a folder");
            } else if (child.is_directory(ec)) {
                if (depth + 1 >= tree_depth_limit) {
                    warn("skipping " + child.path().string() + ": too deep");
                    continue;
                }
                push(child.path(), phone_path, depth + 1);
            } else {
                attempt([&] { upload(s, child.path(), phone_path); });
            }
        }
    }

    // One file's failure is reported and the copy goes on; a silent phone ends it.
    template <typename F>
    void attempt(F copy) {
        try {
            copy();
        } catch (const command_error& e) {
            if (e.status == exit_no_phone) throw;
            std::fprintf(stderr, "lumo-efs: %s\n", e.what());
            ++failures;
        }
    }
};

}  // namespace

int command_ls(session& s, const arguments& args) {
    parsed p = parse(args, {"-l", "--json"}, 1, 1, "ls [-l] [--json] PATH");
    const bool details = p.has("-l") || p.has("--json");
    std::vector<efs_dir_entry> entries;
    // Names alone need no entry's details: nothing is stat'ed.
    s.check(s.mgr().list_directory(p.positional[0].c_str(), entries,
                                   details ? efs_mgr::listing_fields::details : efs_mgr::listing_fields::names_only),
            p.positional[0]);
    require_whole_listing(s, p.positional[0]);
    if (details && s.mgr().last_listing().unstatted)
        throw command_error(exit_failed, p.positional[0] + ": the phone did not give the details of " +
                                             std::to_string(s.mgr().last_listing().unstatted) + " entries");
    if (p.has("--json")) {
        print_entries_json(entries);
    } else {
        for (const efs_dir_entry& e : entries) {
            if (p.has("-l"))
                std::printf("%s %10d %s %s\n", mode_string(e.type, e.mode).c_str(), e.size,
                            time_string(e.mtime).c_str(), e.name.c_str());
            else
                std::printf("%s\n", e.name.c_str());
        }
    }
    return exit_ok;
}

int command_stat(session& s, const arguments& args) {
    parsed p = parse(args, {"--json"}, 1, 1, "stat [--json] PATH");
    efs_stat_info info;
    s.check(s.mgr().stat_path(p.positional[0].c_str(), info), p.positional[0]);
    if (p.has("--json"))
        std::printf("{\"mode\": %d, \"size\": %d, \"nlink\": %d, \"atime\": %d, \"mtime\": %d, \"ctime\": %d}\n",
                    info.mode, info.size, info.nlink, info.atime, info.mtime, info.ctime);
    else
        std::printf("mode: %o\nsize: %d\nlinks: %d\naccessed: %s\nmodified: %s\nchanged: %s\n",
                    static_cast<unsigned>(info.mode), info.size, info.nlink, time_string(info.atime).c_str(),
                    time_string(info.mtime).c_str(), time_string(info.ctime).c_str());
    return exit_ok;
}

int command_df(session& s, const arguments& args) {
    parsed p = parse(args, {"--json"}, 0, 1, "df [--json] [PATH]");
    std::string path = p.positional.empty() ? "/" : p.positional[0];
    efs_statfs_info t;
    s.check(s.mgr().statfs_path(path.c_str(), t), path);
    std::uint64_t total = std::uint64_t(t.block_size) * t.total_blocks;
    std::uint64_t avail = std::uint64_t(t.block_size) * t.avail_blocks;
    if (p.has("--json"))
        std::printf("{\"block_size\": %u, \"total_blocks\": %u, \"avail_blocks\": %u, \"total_bytes\": %llu, "
                    "\"avail_bytes\": %llu}\n",
                    t.block_size, t.total_blocks, t.avail_blocks, static_cast<unsigned long long>(total),
                    static_cast<unsigned long long>(avail));
    else
        std::printf("block size %u, total %llu bytes (%.2f KB), available %llu bytes (%.2f KB)\n", t.block_size,
                    static_cast<unsigned long long>(total), total / 1024.0, static_cast<unsigned long long>(avail),
                    avail / 1024.0);
    return exit_ok;
}

int command_get(session& s, const arguments& args) {
    parsed p = parse(args, {}, 1, 2, "get PHONE_FILE [LOCAL]");
    const std::string& phone_file = p.positional[0];
    std::string name = last_component(phone_file);
    fs::path local;
    if (p.positional.size() == 2) local = p.positional[1];
    std::error_code ec;
    if (local.empty() || fs::is_directory(local, ec)) {
        if (!safe_local_name(name))
            throw command_error(exit_failed, "cannot name a local file after " + json_string(phone_file));
        local = local.empty() ? fs::path(name) : local / name;
    }
    download(s, phone_file, local);
    return exit_ok;
}

int command_put(session& s, const arguments& args) {
    parsed p = parse(args, {}, 2, 2, "put LOCAL PHONE_PATH");
    fs::path local = p.positional[0];
    std::string phone_path = p.positional[1];
    if (!phone_path.empty() && phone_path.back() == '/') phone_path += local.filename().string();
    upload(s, local, phone_path);
    return exit_ok;
}

int command_mkdir(session& s, const arguments& args) {
    parsed p = parse(args, {}, 1, 1, "mkdir PATH");
    s.check(s.mgr().make_directory(p.positional[0].c_str()), p.positional[0]);
    return exit_ok;
}

int command_rm(session& s, const arguments& args) {
    parsed p = parse(args, {"-r"}, 1, 1, "rm [-r] PATH");
    const std::string& path = p.positional[0];
    if (!p.has("-r")) {
        s.check(s.mgr().unlink_file(path.c_str()), path);
        return exit_ok;
    }
    // The recursive removal reports nothing itself: look whether the directory is gone.
    s.mgr().remove_tree(path.c_str());
    const bool cut_short = s.mgr().last_listing().cut_short;
    efs_stat_info info;
    if (s.mgr().stat_path(path.c_str(), info))
        throw command_error(exit_failed, cut_short ? cut_short_text(path)
                                                   : path + ": could not remove everything below it");
    if (s.mgr().last_failure() != efs_mgr::failure::phone_error || s.mgr().last_error != efs_enoent) s.fail(path);
    return exit_ok;
}

int command_pull(session& s, const arguments& args) {
    parsed p = parse(args, {}, 2, 2, "pull PHONE_DIR LOCAL_DIR");
    tree_copy copy{s};
    copy.pull(p.positional[0], p.positional[1], 0);
    return copy.failures ? exit_failed : exit_ok;
}

int command_push(session& s, const arguments& args) {
    parsed p = parse(args, {}, 2, 2, "push LOCAL_DIR PHONE_DIR");
    std::error_code ec;
    if (!fs::is_directory(p.positional[0], ec)) throw command_error(exit_failed, "not a folder: " + p.positional[0]);
    tree_copy copy{s};
    copy.push(p.positional[0], p.positional[1], 0);
    return copy.failures ? exit_failed : exit_ok;
}

command_function find_command(const std::string& name) {
    static const std::map<std::string, command_function> commands = {
        {"ls", command_ls},       {"stat", command_stat}, {"df", command_df},
        {"get", command_get},     {"put", command_put},   {"mkdir", command_mkdir},
        {"rm", command_rm},       {"pull", command_pull}, {"push", command_push},
    };
    auto it = commands.find(name);
    return it == commands.end() ? nullptr : it->second;
}

}  // namespace lumo::cli
