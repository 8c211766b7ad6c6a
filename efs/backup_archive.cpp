#include "efs/backup_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "efs/local_io.h"
#include "efs/sha256.h"

namespace lumo {
namespace {

using failure = efs_mgr::failure;

bool ends_with(const std::string& text, const char* end) {
    const std::size_t n = std::strlen(end);
    return text.size() > n && text.compare(text.size() - n, n, end) == 0;
}

std::string folder_of(const std::string& local_path) {
    const std::size_t slash = local_path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : local_path.substr(0, slash);
}

std::string name_of(const std::string& local_path) {
    const std::size_t slash = local_path.rfind('/');
    return slash == std::string::npos ? local_path : local_path.substr(slash + 1);
}

std::string system_text(int error_number) { return std::strerror(error_number); }

// A file in `folder` that no name points to, for data on its way into the archive.
int open_spool(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // File systems without unnamed files: a named one, unlinked at once.
    std::string name = folder + "/.lumo-spool-XXXXXX";
    fd = ::mkstemp(name.data());
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

// The archive's temporary name beside it, created exclusively with the mode a new
// file gets (0666 less the umask).
int create_temporary(const std::string& archive_path, std::string& temporary) {
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".lumo-%06x", static_cast<unsigned>(random() & 0xffffff));
        temporary = folder_of(archive_path) + "/." + name_of(archive_path) + suffix;
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// One tar archive being written to an open file.
class archive_out {
public:
    ~archive_out() {
        if (archive_) archive_write_free(archive_);
    }

    bool open(int fd, archive_compression compression) {
        archive_ = archive_write_new();
        if (!archive_) return fail("out of memory");
        if (archive_write_set_format_pax(archive_) != ARCHIVE_OK) return fail();
        int added = ARCHIVE_OK;
        switch (compression) {
            case archive_compression::none: added = archive_write_add_filter_none(archive_); break;
            case archive_compression::gzip: added = archive_write_add_filter_gzip(archive_); break;
            case archive_compression::zstd: added = archive_write_add_filter_zstd(archive_); break;
            case archive_compression::bzip2: added = archive_write_add_filter_bzip2(archive_); break;
            case archive_compression::xz: added = archive_write_add_filter_xz(archive_); break;
        }
        if (added != ARCHIVE_OK) return fail();
        // A name that is not text in the locale goes in as its exact bytes, marked
        // hdrcharset=BINARY: names on the phone need not be text.
        if (archive_write_open_fd(archive_, fd) != ARCHIVE_OK) return fail();
        return true;
    }

    // The header of one member; its data follows through data().
    bool header(const std::string& name, unsigned type, std::int32_t permissions, std::int64_t mtime,
                std::uint64_t size, const std::string& link_target = {}) {
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
        if (!entry) return fail("out of memory");
        archive_entry_copy_pathname(entry.get(), name.c_str());
        archive_entry_set_filetype(entry.get(), type);
        archive_entry_set_perm(entry.get(), static_cast<mode_t>(permissions & efs_mode_permissions));
        archive_entry_set_mtime(entry.get(), static_cast<time_t>(mtime), 0);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
        if (type == AE_IFLNK) archive_entry_copy_symlink(entry.get(), link_target.c_str());
        const int written = archive_write_header(archive_, entry.get());
        return written == ARCHIVE_OK || written == ARCHIVE_WARN || fail();
    }

    bool data(const std::uint8_t* bytes, std::size_t length) {
        while (length > 0) {
            const la_ssize_t taken = archive_write_data(archive_, bytes, length);
            if (taken <= 0) return fail();
            bytes += taken;
            length -= static_cast<std::size_t>(taken);
        }
        return true;
    }

    bool close() {
        const int closed = archive_write_close(archive_);
        return closed == ARCHIVE_OK || fail();
    }

    const std::string& error() const { return error_; }

private:
    bool fail(const char* text = nullptr) {
        if (error_.empty()) {
            const char* said = text ? text : archive_ ? archive_error_string(archive_) : nullptr;
            error_ = said ? said : "the archive could not be written";
        }
        return false;
    }

    struct archive* archive_ = nullptr;
    std::string error_;
};

// Where each file's data lies in the spool.
struct spooled {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

class backup_run {
public:
    backup_run(efs_mgr& mgr, const std::string& phone_dir, const std::string& archive_path,
               const backup_options& options, backup_observer& observer)
        : mgr_(mgr), phone_dir_(phone_dir), archive_path_(archive_path), options_(options), observer_(observer) {}

    ~backup_run() {
        if (spool_ >= 0) ::close(spool_);
        if (out_fd_ >= 0) ::close(out_fd_);
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
    }

    backup_result result;

    void run() {
        archive_compression compression = archive_compression::none;
        if (!archive_compression_of(archive_path_, compression))
            return archive_failed("the archive's name must end in .tar, .tar.gz, .tar.zst, .tar.bz2 or .tar.xz");
        // The places on the PC first: nothing is read from the phone for an archive
        // that cannot be written.
        out_fd_ = create_temporary(archive_path_, temporary_);
        if (out_fd_ < 0) {
            temporary_.clear();
            return archive_failed("cannot create a file in " + folder_of(archive_path_) + ": " + system_text(errno));
        }
        spool_ = open_spool(folder_of(archive_path_));
        if (spool_ < 0) return archive_failed("cannot create a file in " + folder_of(archive_path_) + ": " +
                                              system_text(errno));

        const phone_tree tree =
            walk_phone_tree(mgr_, phone_dir_, options_.filter, [this] { return observer_.stop_requested(); });
        result.problems = tree.problems;
        switch (tree.stopped) {
            case phone_tree::stop::none: break;
            case phone_tree::stop::top: return stop(backup_result::stop::top, tree.stop_path, tree.stop_outcome);
            case phone_tree::stop::phone_lost:
                return stop(backup_result::stop::phone_lost, tree.stop_path, tree.stop_outcome);
            case phone_tree::stop::interrupted: return stop(backup_result::stop::interrupted, tree.stop_path);
            case phone_tree::stop::cut_short: return stop(backup_result::stop::cut_short, tree.stop_path);
        }
        observer_.totals(tree.files, tree.bytes);

        backup_manifest manifest;
        const std::int64_t now = options_.now ? options_.now : static_cast<std::int64_t>(std::time(nullptr));
        manifest.created = utc_time_text(now);
        manifest.phone_dir = phone_dir_;
        manifest.module = options_.module;
        efs_statfs_info totals;
        if (mgr_.statfs_path(phone_dir_.c_str(), totals)) manifest.totals = totals;

        // Every file into the spool, in the walk's order.
        std::vector<const tree_entry*> kept;
        std::vector<spooled> places;
        for (const tree_entry& e : tree.entries) {
            if (e.type != entry_file) {
                kept.push_back(&e);
                places.push_back({});
                continue;
            }
            const std::string phone_path = phone_path_below(phone_dir_, e.path);
            if (observer_.stop_requested()) return stop(backup_result::stop::interrupted, phone_path);
            spooled place;
            std::string digest;
            if (!spool_file(phone_path, place, digest)) {
                if (stopped()) return;
                continue;
            }
            if (options_.verify && !same_on_second_read(phone_path, digest)) {
                if (stopped()) return;
                continue;
            }
            manifest.files[e.path] = {place.size, digest};
            kept.push_back(&e);
            places.push_back(place);
        }

        // The archive: the manifest, then each entry as the walk found it.
        archive_out out;
        if (!out.open(out_fd_, compression)) return archive_failed(out.error());
        const std::string text = encode_manifest(manifest);
        if (!out.header(backup_manifest_name, AE_IFREG, 0644, now, text.size()) ||
            !out.data(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))
            return archive_failed(out.error());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const tree_entry& e = *kept[i];
            if (observer_.stop_requested())
                return stop(backup_result::stop::interrupted, phone_path_below(phone_dir_, e.path));
            if (!write_member(out, e, places[i])) return;
        }
        if (!out.close()) return archive_failed(out.error());
        if (::fsync(out_fd_) != 0 || ::close(out_fd_) != 0) {
            out_fd_ = -1;
            return archive_failed("cannot write " + temporary_ + ": " + system_text(errno));
        }
        out_fd_ = -1;
        if (::rename(temporary_.c_str(), archive_path_.c_str()) != 0)
            return archive_failed("cannot rename " + temporary_ + " to " + archive_path_ + ": " + system_text(errno));
        temporary_.clear();
    }

private:
    bool stopped() const { return result.stopped != backup_result::stop::none; }

    void stop(backup_result::stop why, const std::string& path, const efs_mgr::outcome& how = {}) {
        if (stopped()) return;
        result.stopped = why;
        result.stop_path = path;
        result.stop_outcome = how;
    }

    void archive_failed(const std::string& why) {
        stop(backup_result::stop::archive, archive_path_);
        result.archive_error = why;
    }

    // A read that failed: the end of the backup when the phone is gone or the user
    // stopped it, else one file the archive does not hold.
    void read_failed(const std::string& phone_path, const copy_result& read) {
        if (read.outcome.why == failure::cancelled) return stop(backup_result::stop::interrupted, phone_path);
        if (read.outcome.phone_gone()) return stop(backup_result::stop::phone_lost, phone_path, read.outcome);
        if (read.outcome.why == failure::local_error)
            return archive_failed("cannot write the spool file in " + folder_of(archive_path_) + ": " +
                                  system_text(read.outcome.local_errno));
        backup_miss miss;
        miss.path = phone_path;
        miss.read = read;
        result.missed.push_back(std::move(miss));
    }

    // One whole read of a phone file into `sink`, with its progress; a failure is taken
    // as read_failed says.
    bool read_through(const std::string& phone_path, const efs_mgr::chunk_sink& sink) {
        const copy_observer file = observer_.file_starting(phone_path);
        const copy_result read = read_phone_file(mgr_, phone_path, sink, file);
        observer_.file_done(phone_path, read);
        if (read) return true;
        read_failed(phone_path, read);
        return false;
    }

    bool spool_file(const std::string& phone_path, spooled& place, std::string& digest) {
        place.offset = spool_end_;
        sha256 sum;
        std::uint64_t at = spool_end_;
        const auto sink = [&](const std::uint8_t* data, std::size_t length) -> int {
            std::size_t done = 0;
            while (done < length) {
                const ssize_t n = ::pwrite(spool_, data + done, length - done, static_cast<off_t>(at + done));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return n < 0 ? errno : EIO;
                done += static_cast<std::size_t>(n);
            }
            sum.update(data, length);
            at += length;
            return 0;
        };
        if (!read_through(phone_path, sink)) return false;
        place.size = at - place.offset;
        spool_end_ = at;
        digest = sha256_hex(sum.finish());
        return true;
    }

    bool same_on_second_read(const std::string& phone_path, const std::string& digest) {
        sha256 sum;
        const auto sink = [&](const std::uint8_t* data, std::size_t length) -> int {
            sum.update(data, length);
            return 0;
        };
        if (!read_through(phone_path, sink)) return false;
        if (sha256_hex(sum.finish()) == digest) return true;
        backup_miss miss;
        miss.path = phone_path;
        miss.differed = true;
        result.missed.push_back(std::move(miss));
        return false;
    }

    bool write_member(archive_out& out, const tree_entry& e, const spooled& place) {
        const std::int32_t bits =
            e.permissions_known ? e.permissions : (e.type == entry_directory ? 0755 : e.type == entry_link ? 0777 : 0644);
        bool ok = true;
        switch (e.type) {
            case entry_directory:
                ok = out.header(e.path, AE_IFDIR, bits, e.mtime, 0);
                ++result.folders;
                break;
            case entry_link:
                ok = out.header(e.path, AE_IFLNK, bits, e.mtime, 0, e.link_target);
                ++result.links;
                break;
            case entry_file: {
                ok = out.header(e.path, AE_IFREG, bits, e.mtime, place.size);
                std::vector<std::uint8_t> block(64 * 1024);
                for (std::uint64_t done = 0; ok && done < place.size;) {
                    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), place.size - done));
                    const ssize_t n = ::pread(spool_, block.data(), want, static_cast<off_t>(place.offset + done));
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) {
                        archive_failed("cannot read the spool file: " + system_text(n < 0 ? errno : EIO));
                        return false;
                    }
                    ok = out.data(block.data(), static_cast<std::size_t>(n));
                    done += static_cast<std::uint64_t>(n);
                }
                ++result.files;
                result.bytes += place.size;
                break;
            }
        }
        if (!ok) archive_failed(out.error());
        return ok;
    }

    efs_mgr& mgr_;
    const std::string phone_dir_;
    const std::string archive_path_;
    const backup_options& options_;
    backup_observer& observer_;
    int spool_ = -1;
    std::uint64_t spool_end_ = 0;
    int out_fd_ = -1;
    std::string temporary_;  // removed unless renamed into place
};

}  // namespace

bool archive_compression_of(const std::string& path, archive_compression& compression) {
    struct suffix {
        const char* end;
        archive_compression compression;
    };
    static const suffix suffixes[] = {
        {".tar", archive_compression::none},     {".tar.gz", archive_compression::gzip},
        {".tgz", archive_compression::gzip},     {".tar.zst", archive_compression::zstd},
        {".tar.bz2", archive_compression::bzip2}, {".tar.xz", archive_compression::xz},
    };
    for (const suffix& s : suffixes) {
        if (ends_with(path, s.end)) {
            compression = s.compression;
            return true;
        }
    }
    return false;
}

backup_result write_backup(efs_mgr& mgr, const std::string& phone_dir, const std::string& archive_path,
                           const backup_options& options, backup_observer& observer) {
    backup_run run(mgr, phone_dir, archive_path, options, observer);
    run.run();
    return std::move(run.result);
}

}  // namespace lumo
