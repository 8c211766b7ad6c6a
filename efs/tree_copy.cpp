#include "efs/tree_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "efs/efs_errors.h"
#include "efs/local_io.h"
#include "efs/failure_words.h"
#include "efs/phone_path.h"
#include "efs/phone_tree.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using failure = efs_mgr::failure;
using kind = tree_notice::kind;

// A tree copy goes no deeper than a walk of the phone does.
constexpr int tree_depth_limit = efs_mgr::walk_depth_limit;

// An errno of 0 becomes EIO, so a PC failure never reaches the observer as error number 0.
efs_mgr::outcome local_outcome(int error_number) { return {failure::local_error, 0, error_number ? error_number : EIO}; }

// Adds no second slash: "/a/" and "b" give "/a/b", as "/a" and "b" do, while an empty folder gives
// plain "b", not "/b".
std::string local_join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Whether a listing gave an entry's details (files and directories always carry a
// type in their mode; 0 is no stat).
bool details_known(const efs_dir_entry& e) { return e.mode != 0 || e.mtime != 0 || e.size != 0; }

// Sets a PC entry's modification time (its access time stays); errno on failure.
int set_local_mtime(const std::string& path, std::int32_t mtime) {
    // The detour through uint32_t reads the phone's time as unsigned: -1 becomes 4294967295, a
    // moment in 2106 where time_t has 64 bits, instead of the last second of 1969.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(static_cast<std::uint32_t>(mtime)), 0}};
    // With AT_SYMLINK_NOFOLLOW a link at the path gets the time itself, and the file it points to
    // is left alone.
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// What one tree copy has gathered, and the rules both directions share.
class tree_walk {
public:
    // All three are held as references, so the caller's objects must outlive the walk.
    tree_walk(efs_mgr& mgr, const tree_options& options, tree_copy_observer& observer)
        : mgr_(mgr), options_(options), observer_(observer) {}

    // Filled in as the walk goes, so it also holds the counts reached so far when the copy stops
    // early.
    tree_result result;

    bool stopped() const { return result.stopped != tree_result::stop::none; }

    // The first reason wins: later calls return at once, so failures met while the recursion
    // unwinds cannot hide what really ended the copy.
    void stop(tree_result::stop why, const std::string& path, const efs_mgr::outcome& how = {}) {
        if (stopped()) return;
        result.stopped = why;
        result.stop_path = path;
        result.stop_outcome = how;
    }

    // Whether the filter leaves out the entry `name` of the folder at `relative` (""
    // for the named folder), and its own path below the named folder.
    bool left_out(const std::string& relative, const std::string& name, bool is_directory,
                  std::string& entry_relative) const {
        entry_relative = relative.empty() ? name : relative + "/" + name;
        return options_.filter.excludes(entry_relative, is_directory);
    }

    // The phone stopped answering while `path` was listed: its last outcome, or a reply
    // that broke the listing off.
    void stop_lost(const std::string& path) {
        const efs_mgr::outcome how = mgr_.last_outcome();
        stop(tree_result::stop::phone_lost, path, how.phone_gone() ? how : efs_mgr::outcome{failure::bad_reply, 0, 0});
    }

    // Between entries: the observer may stop the copy before `next`.
    bool carry_on(const std::string& next) {
        // Once stopped, the observer is not asked again, and the loops of the outer folders end on
        // this same test.
        if (stopped()) return false;
        if (observer_.stop_requested()) stop(tree_result::stop::interrupted, next);
        return !stopped();
    }

    void say(kind what, const std::string& path, const efs_mgr::outcome& how = {}) {
        tree_notice notice;
        notice.what = what;
        notice.path = path;
        notice.outcome = how;
        observer_.notice(notice);
    }
    void skipped(kind what, const std::string& path) {
        ++result.skipped;
        say(what, path);
    }
    // A failure of the phone's: the end of the copy when the phone is gone, otherwise
    // one entry that failed.
    void phone_failed(kind what, const std::string& path, const efs_mgr::outcome& how) {
        if (how.phone_gone()) return stop(tree_result::stop::phone_lost, path, how);
        ++result.failed;
        say(what, path, how);
    }
    void local_failed(kind what, const std::string& path, int error_number) {
        ++result.failed;
        say(what, path, local_outcome(error_number));
    }

    // What the phone does not know is said once, then each entry it concerns is named.
    void lacking(kind once, kind each, const std::string& path, const efs_mgr::outcome& how) {
        // Three links on a phone that cannot read link targets give one no_link_targets notice,
        // then three link_failed notices, and `failed` grows by 3.
        if (std::find(said_once_.begin(), said_once_.end(), once) == said_once_.end()) {
            said_once_.push_back(once);
            say(once, path, how);
        }
        ++result.failed;
        say(each, path, how);
    }
    void phone_request_failed(kind once, kind each, const std::string& path) {
        // Reads the manager's last outcome, so this must be called straight after the request that
        // failed; another request in between would replace the reason.
        const efs_mgr::outcome how = mgr_.last_outcome();
        if (how.why == failure::unsupported) return lacking(once, each, path, how);
        phone_failed(each, path, how);
    }

    // A file's copy: counted, reported, and the end of the tree when it says so.
    void file_copied(const std::string& source, const std::string& destination, const std::string& phone_path,
                     const copy_result& copy) {
        observer_.file_done(source, destination, copy);
        if (copy.skipped) {
            ++result.skipped;
        } else if (copy) {
            ++result.files;
            result.bytes += copy.bytes_done;
        } else if (copy.outcome.why == failure::cancelled || copy.outcome.phone_gone()) {
            result.stop_copy = copy;
            result.stop_local_path = phone_path == source ? destination : source;
            const bool cancelled = copy.outcome.why == failure::cancelled;
            stop(cancelled ? tree_result::stop::interrupted : tree_result::stop::phone_lost, phone_path, copy.outcome);
        } else {
            ++result.failed;
        }
    }

    efs_mgr& mgr_;
    const tree_options& options_;
    tree_copy_observer& observer_;

private:
    // Kinds already announced by lacking(); it lasts as long as the walk, so the next tree copy
    // announces them afresh.
    std::vector<kind> said_once_;
};

// ---- phone to PC ------------------------------------------------------------------------

class puller : public tree_walk {
public:
    using tree_walk::tree_walk;

    void run(const std::string& phone_dir, const std::string& local_dir) {
        // The named folder's own details, which only an archive keeps: a link the user
        // named is followed to its folder (as its listing follows it anyway).
        efs_dir_entry top;
        std::string from = phone_dir;
        if (options_.archive) {
            for (int hops = 0; hops < 40; ++hops) {
                std::string text;
                if (!mgr_.entry_at(from.c_str(), top, false) || top.type != entry_link ||
                    !mgr_.read_link(from.c_str(), text))
                    break;
                from = link_destination(from, text);
            }
            if (mgr_.last_outcome().phone_gone()) return stop(tree_result::stop::phone_lost, phone_dir, mgr_.last_outcome());
        }
        std::vector<efs_dir_entry> entries;
        if (!list(from, entries)) {
            if (!stopped()) stop(tree_result::stop::top, phone_dir, mgr_.last_outcome());
            return;
        }
        if (!make_folder(local_dir, true)) return;
        pull_entries(from, local_dir, "", entries, 0);
        if (top.type == entry_directory) keep_folder_details(local_dir, top);
    }

    void run_picked(const std::vector<std::string>& phone_paths, const std::string& local_dir) {
        if (!make_folder(local_dir, true)) return;
        for (const std::string& phone_path : phone_paths) {
            if (!carry_on(phone_path)) return;
            efs_dir_entry e;
            if (!mgr_.entry_at(phone_path.c_str(), e)) {
                phone_failed(kind::entry_failed, phone_path, mgr_.last_outcome());
                continue;
            }
            std::string relative;
            if (left_out("", e.name, e.type == entry_directory, relative)) continue;
            pull_entry(phone_path, local_dir, relative, e, 1);
        }
    }

private:
    // Lists a phone folder whole; false (with the copy stopped where the phone is gone)
    // when it cannot.
    bool list(const std::string& phone_dir, std::vector<efs_dir_entry>& entries) {
        switch (list_whole_folder(mgr_, phone_dir, entries)) {
            case folder_listing::whole: break;
            case folder_listing::refused: return false;
            case folder_listing::phone_lost: stop_lost(phone_dir); return false;
            case folder_listing::cut_short: stop(tree_result::stop::cut_short, phone_dir); return false;
        }
        const efs_mgr::listing_report& report = mgr_.last_listing();
        if (report.dropped) {
            tree_notice notice;
            notice.what = kind::names_dropped;
            notice.path = phone_dir;
            notice.count = report.dropped;
            observer_.notice(notice);
        }
        return true;
    }

    // Makes the PC folder `path` (its parents too for the named one). A link there is
    // replaced, never gone through.
    bool make_folder(const std::string& path, bool named) {
        // lstat() looks at the link itself, so a link to a folder does not pass as a folder in the
        // next test. A real folder is reused, and the copy merges into it.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return true;
            if (named) {
                // The user's own link to a folder is the folder they named.
                if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
                stop(tree_result::stop::top, path, local_outcome(EEXIST));
                return false;
            }
            if (!S_ISLNK(st.st_mode)) {
                local_failed(kind::in_the_way, path, EEXIST);
                return false;
            }
            // Removes the link and leaves the folder it pointed to untouched. The mkdir below then
            // makes a real folder, so the contents stay inside the tree.
            if (::unlink(path.c_str()) != 0) {
                local_failed(kind::folder_failed, path, errno);
                return false;
            }
        }
        int error = 0;
        if (named) {
            // The parents, one by one, as mkdir -p makes them.
            for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
                const std::string parent = path.substr(0, at);
                if (::mkdir(parent.c_str(), 0777) != 0 && errno != EEXIST) break;
            }
        }
        // EEXIST is accepted because the folder may already have been made, for instance by the
        // loop above when the path ends in a slash.
        if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) error = errno;
        if (error) {
            if (named) {
                stop(tree_result::stop::top, path, local_outcome(error));
            } else {
                local_failed(kind::folder_failed, path, error);
            }
            return false;
        }
        return true;
    }

    // `relative` is the folder's path below the named one ("" for the named one).
    void pull_entries(const std::string& phone_dir, const std::string& local_dir, const std::string& relative,
                      const std::vector<efs_dir_entry>& entries, int depth) {
        for (const efs_dir_entry& e : entries) {
            std::string entry_relative;
            if (left_out(relative, e.name, e.type == entry_directory, entry_relative)) continue;
            const std::string phone_path = join_phone_path(phone_dir, e.name);
            if (!carry_on(phone_path)) return;
            pull_entry(phone_path, local_dir, entry_relative, e, depth + 1);
        }
    }

    // One entry into the PC folder `local_dir`, by its own kind; a folder at `depth`.
    void pull_entry(const std::string& phone_path, const std::string& local_dir, const std::string& relative,
                    const efs_dir_entry& e, int depth) {
        if (!usable_entry_name(e.name)) return skipped(kind::name_skipped, phone_path);
        const std::string local_path = local_join(local_dir, e.name);
        switch (e.type) {
            case entry_link: pull_link(phone_path, local_path); break;
            case entry_directory: pull_folder(phone_path, local_path, relative, e, depth); break;
            case entry_file: pull_file(phone_path, local_path, e); break;
        }
    }

    void pull_folder(const std::string& phone_path, const std::string& local_path, const std::string& relative,
                     const efs_dir_entry& e, int depth) {
        if (depth >= tree_depth_limit) return skipped(kind::too_deep, phone_path);
        std::vector<efs_dir_entry> entries;
        if (!list(phone_path, entries)) {
            if (!stopped()) phone_failed(kind::folder_failed, phone_path, mgr_.last_outcome());
            return;
        }
        if (!make_folder(local_path, false)) return;
        pull_entries(phone_path, local_path, relative, entries, depth);
        keep_folder_details(local_path, e);
    }

    // With archive, a folder gets the phone's bits and time once its contents are in.
    void keep_folder_details(const std::string& local_path, const efs_dir_entry& e) {
        // The order matters: adding entries would change the folder's time again, and bits without
        // write permission would keep its files out. After a stop the details are left off, since
        // the contents may be incomplete.
        if (!options_.archive || stopped() || !details_known(e)) return;
        if (::chmod(local_path.c_str(), static_cast<mode_t>(e.mode & efs_mode_permissions)) != 0)
            local_failed(kind::mode_failed, local_path, errno);
        if (const int error = set_local_mtime(local_path, e.mtime)) say(kind::time_failed, local_path, local_outcome(error));
    }

    void pull_file(const std::string& phone_path, const std::string& local_path, const efs_dir_entry& e) {
        download_options how;
        how.keep_existing = options_.keep_existing;
        how.verify = options_.verify;
        how.exact_mode = options_.archive;
        // The names come from the phone, so a link found at the destination must not lead the data
        // out of the folder.
        how.replace_links = true;
        // Without details the mode is 0, which would look like a file with no permissions, so the
        // option is left at its default.
        if (details_known(e)) how.phone_mode = e.mode;
        const copy_observer file = observer_.file_starting(phone_path, local_path);
        const copy_result copy = download_file(mgr_, phone_path, local_path, file, how);
        file_copied(phone_path, local_path, phone_path, copy);
        // The phone's time, where the listing gave it.
        if (copy && !copy.skipped && details_known(e)) {
            // Done with or without archive. A failure is only said: the file has already been
            // counted as copied and stays so.
            if (const int error = set_local_mtime(local_path, e.mtime))
                say(kind::time_failed, local_path, local_outcome(error));
        }
    }

    void pull_link(const std::string& phone_path, const std::string& local_path) {
        if (!options_.archive) return skipped(kind::link_skipped, phone_path);
        std::string text;
        // The target text is kept exactly as the phone gives it, so an absolute target still names
        // a phone path.
        if (!mgr_.read_link(phone_path.c_str(), text))
            return phone_request_failed(kind::no_link_targets, kind::link_failed, phone_path);
        struct stat st {};
        if (::lstat(local_path.c_str(), &st) == 0) {
            if (options_.keep_existing) return skipped(kind::exists_skipped, local_path);
            std::string old;
            // A link that already matches is counted but not announced, so repeating a copy does
            // not rewrite it.
            if (S_ISLNK(st.st_mode) && read_local_link(local_path, old) && old == text) {
                ++result.links;  // already as the phone has it
                return;
            }
            // rename() cannot put a link over a folder, so this is settled before the temporary
            // link is made.
            if (S_ISDIR(st.st_mode)) return local_failed(kind::in_the_way, local_path, EISDIR);
        }
        // Made beside it and renamed into place: an existing entry is replaced at once.
        const std::string temporary = local_join(parent_dir_of(local_path), ".lumo-link-" + std::to_string(::getpid()));
        ::unlink(temporary.c_str());
        // symlink() fails on a name that exists, so the unlink above clears a leftover from an
        // earlier process with the same id. The id in the name also keeps two copies running at
        // once from sharing a temporary link.
        if (::symlink(text.c_str(), temporary.c_str()) != 0) return local_failed(kind::link_failed, local_path, errno);
        if (::rename(temporary.c_str(), local_path.c_str()) != 0) {
            // Saved first, because the unlink that tidies up may change errno.
            const int error = errno;
            ::unlink(temporary.c_str());
            return local_failed(kind::link_failed, local_path, error);
        }
        ++result.links;
        say(kind::link_made, phone_path);
    }
};

// ---- PC to phone ------------------------------------------------------------------------

// The last component of a PC path ("/a/b/" gives "b").
std::string local_name_of(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A PC folder's entries by name, in name order.
bool local_entries(const std::string& folder, std::vector<std::string>& names, int& error) {
    // On failure `names` may hold part of the folder, so it is to be used only when this returns
    // true.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        error = errno;
        return false;
    }
    // readdir() returns null both at the end and on an error, and errno alone tells them apart, so
    // it must start at 0.
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    // Taken before closedir(), which may set errno itself.
    error = errno;
    ::closedir(dir);
    // readdir() gives no fixed order; sorting makes the order of uploads and notices repeatable.
    std::sort(names.begin(), names.end());
    return error == 0;
}

class pusher : public tree_walk {
public:
    using tree_walk::tree_walk;

    void run(const std::string& local_dir, const std::string& phone_dir) {
        struct stat st {};
        if (::stat(local_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            stop(tree_result::stop::top, local_dir, local_outcome(errno ? errno : ENOTDIR));
            return;
        }
        if (options_.archive) say(kind::no_times, phone_dir);
        push_folder(local_dir, phone_dir, "", st, 0);
    }

    void run_picked(const std::vector<std::string>& local_paths, const std::string& phone_dir) {
        if (!make_folder(phone_dir, 0)) return;
        if (options_.archive) say(kind::no_times, phone_dir);
        for (const std::string& local_path : local_paths) {
            if (!carry_on(local_path)) return;
            struct stat st {};
            if (::lstat(local_path.c_str(), &st) != 0) {
                local_failed(kind::entry_failed, local_path, errno);
                continue;
            }
            const std::string name = local_name_of(local_path);
            std::string relative;
            if (left_out("", name, S_ISDIR(st.st_mode), relative)) continue;
            const std::string phone_path = join_phone_path(phone_dir, name);
            // Each upload looks at its destination itself.
            const std::optional<listed_destination> unknown;
            if (S_ISLNK(st.st_mode))
                push_link(local_path, phone_path, unknown);
            else if (S_ISDIR(st.st_mode))
                push_folder(local_path, phone_path, relative, st, 1);
            else if (S_ISREG(st.st_mode))
                push_file(local_path, phone_path, st, unknown);
            else
                skipped(kind::kind_skipped, local_path);
        }
    }

private:
    // Makes the phone folder (one that is there is fine when it is a folder by itself;
    // the named one may be reached through a link).
    bool make_folder(const std::string& phone_dir, int depth) {
        if (mgr_.make_directory(phone_dir.c_str())) return true;
        const efs_mgr::outcome refused = mgr_.last_outcome();
        if (refused.refused(efs_eexist)) {
            efs_dir_entry there;
            if (mgr_.entry_at(phone_dir.c_str(), there, false)) {
                if (there.type == entry_directory) return true;
                if (depth == 0 && there.type == entry_link) return true;  // the user named it
                ++result.failed;
                say(kind::in_the_way, phone_dir);
                return false;
            }
        }
        if (depth == 0) {
            stop(refused.phone_gone() ? tree_result::stop::phone_lost : tree_result::stop::top, phone_dir, refused);
        } else {
            phone_failed(kind::folder_failed, phone_dir, refused);
        }
        return false;
    }

    // `relative` is the folder's path below the named one ("" for the named one).
    void push_folder(const std::string& local_dir, const std::string& phone_dir, const std::string& relative,
                     const struct stat& folder, int depth) {
        if (!make_folder(phone_dir, depth)) return;
        if (options_.archive && !mgr_.change_mode(phone_dir.c_str(), static_cast<std::int32_t>(folder.st_mode)))
            phone_request_failed(kind::no_modes, kind::mode_failed, phone_dir);
        if (stopped()) return;

        std::vector<std::string> names;
        int error = 0;
        if (!local_entries(local_dir, names, error)) {
            if (depth == 0) return stop(tree_result::stop::top, local_dir, local_outcome(error));
            return local_failed(kind::folder_failed, local_dir, error);
        }
        // What the phone has there already, from one listing: each upload then knows
        // its destination without looking at it again.
        std::map<std::string, efs_dir_entry> on_phone;
        std::vector<efs_dir_entry> listed;
        switch (list_whole_folder(mgr_, phone_dir, listed)) {
            case folder_listing::whole: break;
            case folder_listing::refused: return phone_failed(kind::folder_failed, phone_dir, mgr_.last_outcome());
            case folder_listing::phone_lost: return stop_lost(phone_dir);
            case folder_listing::cut_short: return stop(tree_result::stop::cut_short, phone_dir);
        }
        const efs_mgr::listing_report& report = mgr_.last_listing();
        // Names the listing left out cannot be told apart from free ones: each upload
        // then looks at its destination itself.
        const bool known = report.dropped == 0;
        for (efs_dir_entry& e : listed) on_phone[e.name] = std::move(e);

        for (const std::string& name : names) {
            const std::string local_path = local_join(local_dir, name);
            struct stat st {};
            const int stat_error = ::lstat(local_path.c_str(), &st) == 0 ? 0 : errno;
            std::string entry_relative;
            bool excluded = false;
            if (stat_error) {
                // An entry that cannot be looked at is left out when the filter leaves it
                // out as a file and as a folder alike.
                excluded = left_out(relative, name, false, entry_relative) &&
                           left_out(relative, name, true, entry_relative);
            } else {
                excluded = left_out(relative, name, S_ISDIR(st.st_mode), entry_relative);
            }
            if (excluded) continue;
            const std::string phone_path = join_phone_path(phone_dir, name);
            if (!carry_on(local_path)) return;
            std::optional<listed_destination> there;
            if (known) {
                const auto found = on_phone.find(name);
                there = listed_destination{found != on_phone.end(), found != on_phone.end() ? found->second
                                                                                              : efs_dir_entry{}};
            }
            if (stat_error) {
                local_failed(kind::folder_failed, local_path, stat_error);
            } else if (S_ISLNK(st.st_mode)) {
                push_link(local_path, phone_path, there);
            } else if (S_ISDIR(st.st_mode)) {
                if (depth + 1 >= tree_depth_limit)
                    skipped(kind::too_deep, local_path);
                else
                    push_folder(local_path, phone_path, entry_relative, st, depth + 1);
            } else if (S_ISREG(st.st_mode)) {
                push_file(local_path, phone_path, st, there);
            } else {
                skipped(kind::kind_skipped, local_path);
            }
        }
    }

    void push_file(const std::string& local_path, const std::string& phone_path, const struct stat& st,
                   const std::optional<listed_destination>& there) {
        upload_options how;
        how.in_place = options_.in_place;
        how.keep_existing = options_.keep_existing;
        how.verify = options_.verify;
        how.destination = there;
        // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
        // becomes 0644. With neither option the mode stays unset.
        if (options_.archive || options_.preserve) how.mode = static_cast<std::int32_t>(st.st_mode & 07777);
        how.set_mode_after = options_.archive;
        const copy_observer file = observer_.file_starting(local_path, phone_path);
        const copy_result copy = upload_file(mgr_, local_path, phone_path, file, how);
        file_copied(local_path, phone_path, phone_path, copy);
        // The data arrived but its mode did not, so the one upload adds to `files` and to `failed`
        // alike.
        if (copy && copy.mode_not_set) {
            // The upload may report that it wrote to another path than the one asked for; the
            // notice then names that path.
            const std::string& where = copy.written_to.empty() ? phone_path : copy.written_to;
            if (copy.mode_outcome.why == failure::unsupported)
                lacking(kind::no_modes, kind::mode_failed, where, copy.mode_outcome);
            else
                phone_failed(kind::mode_failed, where, copy.mode_outcome);
        }
    }

    void push_link(const std::string& local_path, const std::string& phone_path,
                   const std::optional<listed_destination>& there) {
        if (!options_.archive) return skipped(kind::link_skipped, local_path);
        std::string text;
        if (!read_local_link(local_path, text)) return local_failed(kind::link_failed, local_path, errno);

        efs_dir_entry existing;
        bool present = false;
        // Uses the listing where it can; otherwise one request finds out what is there.
        if (there) {
            present = there->present;
            existing = there->entry;
        } else if (mgr_.entry_at(phone_path.c_str(), existing, false)) {
            // Only the phone's "no such entry" counts as free; after any other failure the state
            // is unknown, and nothing is removed or made.
            present = true;
        } else if (!mgr_.refused(efs_enoent)) {
            return phone_failed(kind::link_failed, phone_path, mgr_.last_outcome());
        }
        if (present) {
            if (options_.keep_existing) return skipped(kind::exists_skipped, phone_path);
            // A folder is not removed to make way for a link, whatever it holds.
            if (existing.type == entry_directory) {
                ++result.failed;
                return say(kind::in_the_way, phone_path);
            }
            std::string old;
            if (existing.type == entry_link && mgr_.read_link(phone_path.c_str(), old) && old == text) {
                ++result.links;  // already as the PC has it
                return;
            }
            // Must come before the unlink below: otherwise a phone that cannot make links would
            // lose the old entry and get nothing for it.
            if (mgr_.phone_lacks(efs_symlink))
                return lacking(kind::no_links_made, kind::link_failed, phone_path,
                               {failure::unsupported, 0, 0});
            // The link takes the place of what is there.
            if (!mgr_.unlink_file(phone_path.c_str()))
                return phone_failed(kind::link_failed, phone_path, mgr_.last_outcome());
        }
        // The phone may turn out here not to know the request, when nothing was in the way and the
        // test above was not reached; phone_request_failed() then announces that once.
        if (!mgr_.make_link(text.c_str(), phone_path.c_str()))
            return phone_request_failed(kind::no_links_made, kind::link_failed, phone_path);
        ++result.links;
        say(kind::link_made, phone_path);
    }
};

}  // namespace

std::string describe(const tree_notice& notice, const std::string& shown) {
    const std::string reason = outcome_reason(notice.outcome);
    switch (notice.what) {
        case kind::link_skipped: return "skipping link " + shown + " (links are kept with -a)";
        case kind::name_skipped: return "skipping " + shown + ": not a usable local name";
        case kind::kind_skipped: return "skipping " + shown + ": neither a regular file, a folder nor a link";
        case kind::names_dropped:
            return shown + ": left out " + std::to_string(notice.count) +
                   " entries named \"\", \".\", \"..\" or with a \"/\"";
        case kind::too_deep: return "skipping " + shown + ": too deep";
        case kind::exists_skipped: return "skipped " + shown + ": it exists";
        case kind::link_made: return "linked " + shown;
        case kind::no_link_targets: return "this phone does not tell link targets: links cannot be kept";
        case kind::no_links_made: return "this phone cannot make links: links cannot be kept";
        case kind::no_modes: return "modes could not be set: this phone does not know the request";
        case kind::no_times: return "the phone cannot set times: files keep the time they are written at";
        case kind::link_failed: return "link " + shown + " not kept: " + reason;
        case kind::mode_failed: return "mode of " + shown + " not set: " + reason;
        case kind::time_failed: return "cannot set the modification time of " + shown + ": " + reason;
        case kind::folder_failed: return "cannot copy the folder " + shown + ": " + reason;
        case kind::in_the_way: return "cannot copy " + shown + ": a link stands where a folder goes, or a folder "
                                      "where a file or link goes";
        case kind::entry_failed: return "cannot copy " + shown + ": " + reason;
    }
    return shown;
}

// Returns normally even when the copy failed: the caller has to look at `stopped` for an early end
// and at `failed` for entries left behind.
tree_result pull_tree(efs_mgr& mgr, const std::string& phone_dir, const std::string& local_dir,
                      const tree_options& options, tree_copy_observer& observer) {
    puller walk(mgr, options, observer);
    walk.run(phone_dir, local_dir);
    return walk.result;
}

// The paths come in copy order, PC first, the reverse of pull_tree(); both are strings, so
// swapping them would still compile.
tree_result push_tree(efs_mgr& mgr, const std::string& local_dir, const std::string& phone_dir,
                      const tree_options& options, tree_copy_observer& observer) {
    pusher walk(mgr, options, observer);
    walk.run(local_dir, phone_dir);
    return walk.result;
}

tree_result push_entries(efs_mgr& mgr, const std::vector<std::string>& local_paths, const std::string& phone_dir,
                         const tree_options& options, tree_copy_observer& observer) {
    pusher walk(mgr, options, observer);
    walk.run_picked(local_paths, phone_dir);
    return walk.result;
}

tree_result pull_entries(efs_mgr& mgr, const std::vector<std::string>& phone_paths, const std::string& local_dir,
                         const tree_options& options, tree_copy_observer& observer) {
    puller walk(mgr, options, observer);
    walk.run_picked(phone_paths, local_dir);
    return walk.result;
}

tree_size measure_local_entries(const std::vector<std::string>& local_paths) {
    tree_size size;
    for (const std::string& top : local_paths) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(top, error);
        if (error) continue;
        if (fs::is_regular_file(status)) {
            ++size.files;
            size.bytes += fs::file_size(top, error);
            continue;
        }
        if (!fs::is_directory(status)) continue;
        // Links are never followed (the iterator's default).
        for (auto it = fs::recursive_directory_iterator(top, fs::directory_options::skip_permission_denied, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            const fs::file_status entry = it->symlink_status(error);
            if (error) break;
            if (!fs::is_regular_file(entry)) continue;
            ++size.files;
            const std::uintmax_t bytes = it->file_size(error);
            if (!error) size.bytes += bytes;
            error.clear();
        }
    }
    return size;
}

tree_size measure_phone_entries(efs_mgr& mgr, const std::vector<std::string>& phone_paths,
                                const std::function<bool()>& stop_requested) {
    tree_size size;
    for (const std::string& path : phone_paths) {
        if (stop_requested && stop_requested()) break;
        efs_dir_entry e;
        if (!mgr.entry_at(path.c_str(), e)) {
            if (mgr.last_outcome().phone_gone()) break;
            continue;
        }
        if (e.type == entry_file) {
            ++size.files;
            size.bytes += static_cast<std::uint32_t>(e.size);
        } else if (e.type == entry_directory) {
            const phone_tree tree = walk_phone_tree(mgr, path, {}, stop_requested);
            size.files += tree.files;
            size.bytes += tree.bytes;
            if (tree.stopped == phone_tree::stop::phone_lost) break;
        }
    }
    return size;
}

}  // namespace lumo
