/*
 * Reads a backup, either a tar archive or a plain folder, into one list of tree entries with sizes
 * and digests, and later hands out the contents of chosen files. read_backup comes first and fills
 * backup_contents; each_backup_file then relies on its entries, and for an archive on the member
 * numbers in member_of. An archive is read forwards in both passes, so the two must count members
 * alike. Folder files are handed out by their own path, archive members through a temporary copy.
 */
#include "efs/backup_source.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "efs/efs_mgr.h"
#include "efs/local_io.h"
#include "efs/sha256.h"

namespace lumo {
namespace {

// Serves both as the read size given to libarchive and as the size of the buffers that file data
// passes through.
constexpr std::size_t block_size = 64 * 1024;

std::string system_text(int error_number) { return std::strerror(error_number); }

// An archive open for reading, freed however the reading ends.
struct archive_in {
    struct archive* archive = archive_read_new();
    ~archive_in() {
        if (archive) archive_read_free(archive);
    }
    // Formats and filters have to be registered before the archive is opened. Tar is the only
    // format registered, so another kind of archive, such as a zip, is refused.
    bool open(const std::string& path, std::string& error) {
        if (!archive) {
            error = "out of memory";
            return false;
        }
        archive_read_support_format_tar(archive);
        // The compressions a backup is written with, each built into the library: no
        // other program is ever started to read an archive someone handed over.
        archive_read_support_filter_gzip(archive);
        archive_read_support_filter_bzip2(archive);
        archive_read_support_filter_xz(archive);
        archive_read_support_filter_zstd(archive);
        if (archive_read_open_filename(archive, path.c_str(), block_size) != ARCHIVE_OK) return failed(path, error);
        return true;
    }
    // Returns false in every case so that a caller can report and leave in one statement.
    // libarchive may have no message to give, hence the fallback text.
    bool failed(const std::string& path, std::string& error) const {
        const char* said = archive_error_string(archive);
        error = "cannot read " + path + ": " + (said ? said : "not an archive this program reads");
        return false;
    }
};

// A member's name as a path below the tree: "./a/b/" -> "a/b"; "" for the top itself.
std::string member_path(const char* name) {
    // Only leading "./" and trailing slashes are removed: "././a//" becomes "a", while "/a" or
    // "a/../b" passes unchanged and is left to usable_relative_path.
    std::string path = name ? name : "";
    while (path.compare(0, 2, "./") == 0) path.erase(0, 2);
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path == "." ? std::string() : path;
}

// "a/b/c" gives "a/b"; a name directly below the top gives "", which stands for the top itself.
std::string parent_of(const std::string& relative) {
    const std::size_t slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

// Collects entries by path, each folder before what it holds.
class entry_collector {
public:
    explicit entry_collector(backup_contents& contents) : contents_(contents) {}

    // Missing parents go in first, which keeps each folder ahead of its contents even when the
    // archive lists them the other way round or never lists the folder. A folder member that
    // arrives after its contents overwrites the implied entry in place, so the order holds.
    void add(tree_entry entry) {
        add_parents(parent_of(entry.path));
        const auto found = index_.find(entry.path);
        if (found != index_.end()) {
            // A later member of the same name takes the earlier one's place.
            contents_.entries[found->second] = std::move(entry);
            return;
        }
        // The size before the push is the new entry's position, and the path has to be used before
        // the entry is moved away.
        index_[entry.path] = contents_.entries.size();
        contents_.entries.push_back(std::move(entry));
    }

    // Drops what lies below an entry that is no folder (a later member replaced a
    // folder with a file) and folders left implied by nothing.
    void finish() {
        // One pass is enough because parents precede children. If folder "a" and file "a/b" are
        // followed by a file "a", the list is "a" (now a file), "a/b"; "a" never enters `folders`,
        // so "a/b" is dropped, and anything below it in turn. Positions in index_ no longer match
        // afterwards, so nothing may be added after this.
        tree_entries kept;
        std::set<std::string> folders;
        for (tree_entry& e : contents_.entries) {
            const std::string parent = parent_of(e.path);
            if (!parent.empty() && !folders.count(parent)) continue;
            if (e.type == entry_directory) folders.insert(e.path);
            kept.push_back(std::move(e));
        }
        contents_.entries = std::move(kept);
    }

private:
    // Recurses up to the first known ancestor and adds on the way back: for "a/b" with nothing
    // known, "a" goes in before "a/b". An implied folder gets only a path and a type, so its
    // permissions are not marked as known.
    void add_parents(const std::string& folder) {
        if (folder.empty() || index_.count(folder)) return;
        add_parents(parent_of(folder));
        tree_entry implied;
        implied.path = folder;
        implied.type = entry_directory;
        index_[folder] = contents_.entries.size();
        contents_.entries.push_back(std::move(implied));
    }

    backup_contents& contents_;
    // Path to position in contents_.entries; valid while entries are only appended or overwritten
    // in place.
    std::map<std::string, std::size_t> index_;
};

// The digest of a member's data, read to its end.
bool hash_member(struct archive* archive, std::string& digest) {
    sha256 sum;
    std::vector<std::uint8_t> block(block_size);
    while (true) {
        const la_ssize_t n = archive_read_data(archive, block.data(), block.size());
        if (n < 0) return false;
        if (n == 0) break;
        sum.update(block.data(), static_cast<std::size_t>(n));
    }
    digest = sha256_hex(sum.finish());
    return true;
}

bool read_manifest_member(struct archive* archive, la_int64_t size, backup_manifest& manifest, std::string& error) {
    // The size comes from the archive's own header, so it is bounded before memory is allocated
    // for it; the sign is tested first because a negative value would turn huge in the cast.
    if (size < 0 || static_cast<std::uint64_t>(size) > backup_manifest_limit) {
        error = "the manifest is too large";
        return false;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const la_ssize_t n = archive_read_data(archive, text.data() + got, text.size() - got);
        // An early end or a read error only shortens the text; decode_manifest then decides
        // whether what arrived is a manifest.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return decode_manifest(text, manifest, error);
}

bool read_archive(const std::string& path, const tree_filter& filter, bool hash_data, backup_contents& contents,
                  std::string& error) {
    archive_in in;
    if (!in.open(path, error)) return false;
    contents.from_archive = true;
    entry_collector collect(contents);
    std::map<std::string, std::string> hashed;  // files hashed from their bytes
    archive_entry* member = nullptr;
    // Counts each header, including the manifest and members that are skipped, because
    // each_backup_file finds members by the same count. With a manifest in front, the first file
    // has index 1.
    for (std::size_t index = 0;; ++index) {
        const int next = archive_read_next_header(in.archive, &member);
        if (next == ARCHIVE_EOF) break;
        // A warning still comes with a usable header, so reading goes on; any other status ends
        // it.
        if (next != ARCHIVE_OK && next != ARCHIVE_WARN) return in.failed(path, error);
        // A name stored as UTF-8 that the locale cannot show comes as those bytes.
        const char* raw = archive_entry_pathname(member);
        if (!raw) raw = archive_entry_pathname_utf8(member);
        const std::string name = raw ? raw : "";
        const std::string relative = member_path(raw);
        // Only the very first member can be the manifest; one of that name further on is treated
        // as an ordinary file. A manifest that is there but cannot be decoded fails the whole
        // read, while an archive without one is accepted.
        if (index == 0 && relative == backup_manifest_name && archive_entry_filetype(member) == AE_IFREG) {
            backup_manifest manifest;
            std::string why;
            if (!read_manifest_member(in.archive, archive_entry_size(member), manifest, why)) {
                error = path + ": " + why;
                return false;
            }
            contents.manifest = std::move(manifest);
            continue;
        }
        if (relative.empty()) continue;  // the top folder itself
        const unsigned type = archive_entry_filetype(member);
        // A hard link member reports itself as a regular file but refers to another member for its
        // data, so it is listed as unusable along with devices and the like.
        const bool usable_type = (type == AE_IFREG || type == AE_IFDIR || type == AE_IFLNK) &&
                                 archive_entry_hardlink(member) == nullptr;
        if (!usable_relative_path(relative) || !usable_type) {
            contents.unusable.push_back(name);
            continue;
        }
        tree_entry e;
        e.path = relative;
        e.type = type == AE_IFDIR ? entry_directory : type == AE_IFLNK ? entry_link : entry_file;
        // Tested before any data is read: libarchive skips the unread data of a left-out member at
        // the next header.
        if (filter_leaves_out(filter, e.path, e.type == entry_directory)) continue;
        e.permissions = static_cast<std::int32_t>(archive_entry_perm(member)) & efs_mode_permissions;
        e.permissions_known = true;
        e.mtime = archive_entry_mtime(member);
        if (e.type == entry_link) {
            const char* target = archive_entry_symlink(member);
            if (!target) target = archive_entry_symlink_utf8(member);
            e.link_target = target ? target : "";
        }
        if (e.type == entry_file) {
            e.size = static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(member), 0));
            // A later member of the same name overwrites this number, matching the way
            // entry_collector keeps the later entry.
            contents.member_of[e.path] = index;
            const manifest_file* listed = nullptr;
            if (contents.manifest) {
                const auto found = contents.manifest->files.find(e.path);
                // A record counts only if its size equals the member's. With 10 listed and 12 in
                // the archive, the file is treated as unlisted and its digest is taken from its
                // bytes.
                if (found != contents.manifest->files.end() && found->second.size == e.size) listed = &found->second;
            }
            // Without hash_data the manifest's digest is taken on its word and the data is
            // skipped, which makes listing a large backup quick. Damage can therefore only be
            // noticed when hash_data is set.
            if (listed && !hash_data) {
                e.sha256 = listed->sha256;
            } else {
                if (!hash_member(in.archive, e.sha256)) return in.failed(path, error);
                // The entry stays in the list with the digest of its actual bytes; `damaged` is
                // what tells the caller that they differ from the manifest.
                if (listed && listed->sha256 != e.sha256) contents.damaged.push_back(e.path);
            }
        }
        collect.add(std::move(e));
    }
    collect.finish();
    return true;
}

bool hash_local_file(const std::string& path, std::string& digest, int& error_number) {
    // The caller has already seen a regular file with lstat; O_NOFOLLOW makes the open fail if a
    // link has taken its place since.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error_number = errno;
        return false;
    }
    sha256 sum;
    std::vector<std::uint8_t> block(block_size);
    while (true) {
        const long n = read_full(fd, block.data(), block.size());
        if (n < 0) {
            // Saved before close, which may change errno.
            error_number = errno;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        sum.update(block.data(), static_cast<std::size_t>(n));
        // A short block is taken as the end of the file, sparing another read: 100000 bytes arrive
        // as 65536 and then 34464. A file of exactly 65536 bytes ends through the zero test above
        // instead.
        if (static_cast<std::size_t>(n) < block.size()) break;
    }
    ::close(fd);
    digest = sha256_hex(sum.finish());
    return true;
}

// Lists one folder and descends into its subfolders; the first failure ends the whole reading.
// `folder` is relative to `root` and empty for the top, whose depth is 0.
bool read_folder_level(const std::string& root, const std::string& folder, const tree_filter& filter,
                       backup_contents& contents, int depth, std::string& error) {
    const std::string here = folder.empty() ? root : root + "/" + folder;
    DIR* dir = ::opendir(here.c_str());
    if (!dir) {
        error = "cannot read " + here + ": " + system_text(errno);
        return false;
    }
    // The names are collected and the handle closed before any descent, so a deep tree does not
    // hold one open directory per level. Sorting makes the order independent of the file system.
    std::vector<std::string> names;
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        tree_entry e;
        e.path = folder.empty() ? name : folder + "/" + name;
        const std::string local = root + "/" + e.path;
        struct stat st {};
        // lstat describes a link itself, so a link to a folder is recorded as a link and never
        // walked into.
        if (::lstat(local.c_str(), &st) != 0) {
            error = "cannot read " + local + ": " + system_text(errno);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            e.type = entry_directory;
        } else if (S_ISLNK(st.st_mode)) {
            e.type = entry_link;
        } else if (S_ISREG(st.st_mode)) {
            e.type = entry_file;
        } else {
            contents.unusable.push_back(e.path);
            continue;
        }
        // A folder left out here is not descended into, so nothing below it is opened or hashed.
        if (filter_leaves_out(filter, e.path, e.type == entry_directory)) continue;
        e.permissions = static_cast<std::int32_t>(st.st_mode) & efs_mode_permissions;
        e.permissions_known = true;
        e.mtime = st.st_mtime;
        if (e.type == entry_link && !read_local_link(local, e.link_target)) {
            error = "cannot read the link " + local + ": " + system_text(errno);
            return false;
        }
        if (e.type == entry_file) {
            e.size = static_cast<std::uint64_t>(st.st_size);
            int why = 0;
            if (!hash_local_file(local, e.sha256, why)) {
                error = "cannot read " + local + ": " + system_text(why);
                return false;
            }
        }
        // Noted before the entry is moved into the list.
        const bool walk_in = e.type == entry_directory;
        contents.entries.push_back(std::move(e));
        if (walk_in) {
            // Refused even when the folder is empty: with a limit of 3, folders at depths 0, 1 and
            // 2 are read and one at depth 3 is an error.
            if (depth + 1 >= efs_mgr::walk_depth_limit) {
                error = "cannot read " + local + ": it lies too deep";
                return false;
            }
            if (!read_folder_level(root, contents.entries.back().path, filter, contents, depth + 1, error))
                return false;
        }
    }
    return true;
}

// A temporary PC file that is removed when it goes out of scope.
struct temporary_file {
    std::string path;
    int fd = -1;
    temporary_file() {
        const char* base = std::getenv("TMPDIR");
        path = std::string(base && *base ? base : "/tmp") + "/lumo-restore-XXXXXX";
        // mkstemp writes the chosen name over the X's, so it needs the string's own buffer. On
        // failure the path is cleared so that the destructor has nothing to unlink, and the caller
        // reads errno for the reason.
        fd = ::mkstemp(path.data());
        if (fd < 0) path.clear();
    }
    ~temporary_file() {
        if (fd >= 0) ::close(fd);
        if (!path.empty()) ::unlink(path.c_str());
    }
};

}  // namespace

// Excluding a folder has to exclude its contents, and archive members arrive as full paths with no
// walk to cut short. For "a/b/c" the filter is therefore asked about "a" and "a/b" as folders and
// then about "a/b/c" itself.
bool filter_leaves_out(const tree_filter& filter, const std::string& path, bool is_directory) {
    if (filter.empty()) return false;
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        if (filter.excludes(path.substr(0, slash), true)) return true;
    return filter.excludes(path, is_directory);
}

bool read_backup(const std::string& path, const tree_filter& filter, bool hash_data, backup_contents& contents,
                 std::string& error) {
    contents = backup_contents{};
    struct stat st {};
    // stat follows links, so the named path may be a link to the archive or folder.
    if (::stat(path.c_str(), &st) != 0) {
        error = "cannot read " + path + ": " + system_text(errno);
        return false;
    }
    // hash_data is not passed on: a plain folder's files are always hashed, as no manifest is
    // consulted for them.
    if (S_ISDIR(st.st_mode)) return read_folder_level(path, "", filter, contents, 0, error);
    if (!S_ISREG(st.st_mode)) {
        error = "cannot read " + path + ": neither an archive nor a folder";
        return false;
    }
    return read_archive(path, filter, hash_data, contents, error);
}

// `take` returning false ends the pass early, which still counts as success; false from here means
// a read or write failed. Wanted names with no file entry are passed over silently. The maps point
// into contents.entries, so `take` must not change that list.
bool each_backup_file(const std::string& path, const backup_contents& contents, const std::set<std::string>& wanted,
                      const backup_file_taker& take, std::string& error) {
    std::map<std::string, const tree_entry*> by_path;
    for (const tree_entry& e : contents.entries)
        if (e.type == entry_file && wanted.count(e.path)) by_path[e.path] = &e;

    if (!contents.from_archive) {
        for (const tree_entry& e : contents.entries)
            if (by_path.count(e.path) && !take(e, path + "/" + e.path)) return true;
        return true;
    }

    // Keyed by member number so that one forward pass serves all the files, in archive order and
    // not in the order of their names.
    std::map<std::size_t, const tree_entry*> by_member;
    for (const auto& [name, entry] : by_path) {
        const auto member = contents.member_of.find(name);
        if (member != contents.member_of.end()) by_member[member->second] = entry;
    }
    archive_in in;
    if (!in.open(path, error)) return false;
    archive_entry* member = nullptr;
    std::vector<std::uint8_t> block(block_size);
    // Stops as soon as the last wanted member is handed over, leaving the rest of the archive
    // unread.
    for (std::size_t index = 0; !by_member.empty(); ++index) {
        const int next = archive_read_next_header(in.archive, &member);
        // The member numbers come from an earlier reading, so reaching the end with files still
        // wanted means the archive is now shorter than it was then.
        if (next == ARCHIVE_EOF) {
            error = "cannot read " + path + ": it ended before all of its files were read again";
            return false;
        }
        if (next != ARCHIVE_OK && next != ARCHIVE_WARN) return in.failed(path, error);
        const auto found = by_member.find(index);
        if (found == by_member.end()) continue;
        // Lives for one turn of the loop: the file is unlinked once `take` returns, so `take` must
        // finish with the path or make its own copy. At most one file's contents lie on the PC at
        // a time.
        temporary_file copy;
        if (copy.fd < 0) {
            error = "cannot create a temporary file: " + system_text(errno);
            return false;
        }
        while (true) {
            const la_ssize_t n = archive_read_data(in.archive, block.data(), block.size());
            if (n < 0) return in.failed(path, error);
            if (n == 0) break;
            if (!write_all(copy.fd, block.data(), static_cast<std::size_t>(n))) {
                error = "cannot write a temporary file: " + system_text(errno);
                return false;
            }
        }
        // Refers to the entry in `contents`, not to the map's node, so it stays valid after the
        // erase.
        const tree_entry& entry = *found->second;
        by_member.erase(found);
        if (!take(entry, copy.path)) return true;
    }
    return true;
}

}  // namespace lumo
