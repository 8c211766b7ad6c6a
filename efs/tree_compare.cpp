/*
 * Compares a recorded backup with the tree below a phone folder and reports what differs. The
 * phone's tree is walked first, then each backup entry is matched to it by path, and type, size,
 * link target and mode are checked from the listings alone. Only files whose sizes agree are read
 * from the phone and hashed, since that is the costly part. Entries found only on the phone are
 * added last. A folder that is missing on one side, or whose type changed, stands for everything
 * below it.
 */
#include "efs/tree_compare.h"

#include <algorithm>
#include <map>
#include <set>

#include "efs/efs_errors.h"
#include "efs/failure_words.h"
#include "efs/sha256.h"

namespace lumo {
namespace {

using kind = tree_difference::kind;

// Bits outside efs_mode_permissions are dropped, and short values are padded to four digits: 0644
// gives "0644", 7 gives "0007".
std::string octal(std::int32_t bits) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(bits & efs_mode_permissions));
    return text;
}

const char* type_word(efs_entry_type type) {
    switch (type) {
        case entry_file: return "file";
        case entry_directory: return "folder";
        case entry_link: return "link";
    }
    return "entry";
}

// Whether `path` lies below one of `folders`.
bool below_any(const std::set<std::string>& folders, const std::string& path) {
    // Tries each parent from the nearest upward: "a/b/c" looks up "a/b", then "a", never the path
    // itself. Stopping at a slash in position 0 also keeps `slash - 1` from wrapping.
    for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
        if (folders.count(path.substr(0, slash))) return true;
    }
    return false;
}

}  // namespace

bool tree_difference::has(kind k) const { return std::find(kinds.begin(), kinds.end(), k) != kinds.end(); }

const char* difference_name(kind k) {
    switch (k) {
        case kind::only_on_phone: return "only_on_phone";
        case kind::only_in_backup: return "only_in_backup";
        case kind::type: return "type";
        case kind::contents: return "contents";
        case kind::mode: return "mode";
        case kind::link_target: return "link_target";
    }
    return "unknown";
}

// Joins the kinds in their stored order and puts the path last, as in "contents differ, mode
// differs (0644 in the backup, 0600 on the phone): x".
std::string describe(const tree_difference& d, const std::string& shown) {
    std::string text;
    const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    for (const kind k : d.kinds) {
        switch (k) {
            case kind::only_on_phone: add("only on the phone"); break;
            case kind::only_in_backup: add("only in the backup"); break;
            case kind::type:
                add(std::string("type differs (") + type_word(d.backup.type) + " in the backup, " +
                    type_word(d.phone.type) + " on the phone)");
                break;
            case kind::contents: add("contents differ"); break;
            case kind::mode:
                add("mode differs (" + octal(d.backup.permissions) + " in the backup, " + octal(d.phone.permissions) +
                    " on the phone)");
                break;
            case kind::link_target:
                add("link target differs (" + d.backup.link_target + " in the backup, " + d.phone.link_target +
                    " on the phone)");
                break;
        }
    }
    return text + ": " + shown;
}

compare_result compare_with_phone_tree(efs_mgr& mgr, const backup_contents& backup, const std::string& phone_dir,
                                       const tree_filter& filter, compare_observer& observer,
                                       bool missing_top_is_empty) {
    compare_result result;
    phone_tree tree = walk_phone_tree(mgr, phone_dir, filter, [&] { return observer.stop_requested(); });
    // Copied before `tree` may be replaced below, so the walk's problems reach the caller in every
    // case.
    result.problems = tree.problems;
    // Only a top folder refused with ENOENT counts as empty. The fresh tree has no stop set, so
    // the comparison goes on and the backup's entries come out as only in the backup.
    if (missing_top_is_empty && tree.stopped == phone_tree::stop::top && tree.stop_outcome.refused(efs_enoent)) {
        result.top_missing = true;
        tree = phone_tree{};
    }
    // A partly read tree can't be compared: entries the walk never reached would look as if they
    // were missing from the phone.
    if (tree.stopped != phone_tree::stop::none) {
        result.stopped = tree.stopped;
        result.stop_outcome = tree.stop_outcome;
        result.stop_path = tree.stop_path;
        return result;
    }

    std::map<std::string, const tree_entry*> on_phone;
    // The map points into tree.entries, which must not change from here on.
    for (const tree_entry& e : tree.entries) on_phone[e.path] = &e;

    // Folders whose contents are one difference with them: nothing below is compared.
    std::set<std::string> decided;
    std::vector<tree_difference> found;  // one per backup entry compared, kinds maybe empty
    // Places rather than pointers, because `found` may move its elements as it grows.
    std::vector<std::size_t> to_hash;    // files of the same size, by their place in `found`
    std::set<std::string> in_backup;
    std::uint64_t hash_bytes = 0;
    for (const tree_entry& b : backup.entries) {
        in_backup.insert(b.path);
        // Works only when a folder comes before what it holds in backup.entries; a child met
        // earlier would be reported by itself.
        if (below_any(decided, b.path)) continue;
        tree_difference d;
        d.path = b.path;
        d.backup = b;
        const auto there = on_phone.find(b.path);
        if (there == on_phone.end()) {
            d.kinds.push_back(kind::only_in_backup);
            if (b.type == entry_directory) decided.insert(b.path);
        } else {
            const tree_entry& p = *there->second;
            d.phone = p;
            if (p.type != b.type) {
                d.kinds.push_back(kind::type);
                // Covers both sides: backup entries below this path are skipped here, and phone
                // entries below it in the last loop.
                decided.insert(b.path);
            } else {
                // Different sizes already prove different contents, so such a file is never read.
                if (b.type == entry_file && b.size != p.size) d.kinds.push_back(kind::contents);
                if (b.type == entry_link && b.link_target != p.link_target) d.kinds.push_back(kind::link_target);
                // A link's own bits mean nothing: what it leads to has its own.
                if (b.type != entry_link && b.permissions_known && p.permissions_known &&
                    b.permissions != p.permissions)
                    d.kinds.push_back(kind::mode);
                // Equal sizes prove nothing yet; the file is queued under the place it takes when
                // `d` is pushed below.
                if (b.type == entry_file && b.size == p.size) {
                    to_hash.push_back(found.size());
                    hash_bytes += b.size;
                }
            }
        }
        // Pushed even without a difference, which keeps the places in `to_hash` right and lets
        // unchanged entries be counted later.
        found.push_back(std::move(d));
    }

    observer.totals(to_hash.size(), hash_bytes);
    std::set<std::size_t> unknown;  // files that could not be read
    for (const std::size_t at : to_hash) {
        tree_difference& d = found[at];
        const std::string phone_path = phone_path_below(phone_dir, d.path);
        // Stopping during the hashing returns no differences at all, not even those already found,
        // as they are moved into the result only after this loop.
        if (observer.stop_requested()) {
            result.stopped = compare_result::stop::interrupted;
            result.stop_path = phone_path;
            return result;
        }
        sha256 sum;
        const copy_observer file = observer.file_starting(phone_path);
        const copy_result read = read_phone_file(
            mgr, phone_path,
            [&sum](const std::uint8_t* data, std::size_t length) {
                sum.update(data, length);
                return 0;
            },
            file);
        observer.file_done(phone_path, read);
        if (!read) {
            // A cancelled read or a lost phone ends the comparison; any other failure costs only
            // this file.
            if (read.outcome.why == efs_mgr::failure::cancelled || read.outcome.phone_gone()) {
                result.stopped = read.outcome.why == efs_mgr::failure::cancelled ? compare_result::stop::interrupted
                                                                                 : compare_result::stop::phone_lost;
                result.stop_outcome = read.outcome;
                result.stop_path = phone_path;
                return result;
            }
            result.unreadable.push_back({d.path, read});
            // An unread file must not count as the same. If its mode differs, that difference is
            // still reported.
            unknown.insert(at);
            continue;
        }
        // The digests are compared as text, so the recorded one must be in lower-case hex too.
        // Contents go in front of a mode difference found earlier, the same order as when the
        // sizes differ.
        if (sha256_hex(sum.finish()) != d.backup.sha256) d.kinds.insert(d.kinds.begin(), kind::contents);
    }

    for (std::size_t i = 0; i < found.size(); ++i) {
        // Each entry in `found` ends as a difference, as the same, or, when unread and otherwise
        // equal, as neither.
        if (!found[i].kinds.empty()) {
            result.differences.push_back(std::move(found[i]));
        } else if (!unknown.count(i)) {
            ++result.same;
        }
    }
    // What only the phone has, its folders as one difference each.
    std::set<std::string> phone_only_folders;
    // Relies on the walk listing a folder before its contents: a new folder "n" holding "n/x"
    // gives one difference, for "n".
    for (const tree_entry& p : tree.entries) {
        if (in_backup.count(p.path) || below_any(decided, p.path) || below_any(phone_only_folders, p.path)) continue;
        tree_difference d;
        d.path = p.path;
        d.phone = p;
        d.kinds.push_back(kind::only_on_phone);
        if (p.type == entry_directory) phone_only_folders.insert(p.path);
        result.differences.push_back(std::move(d));
    }
    return result;
}

}  // namespace lumo
