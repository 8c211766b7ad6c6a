#define FUSE_USE_VERSION 31
#include "mount/fuse_mount.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include <fuse.h>

namespace lumo::mount {
namespace {

phone_fs& the_fs() { return *static_cast<phone_fs*>(fuse_get_context()->private_data); }

// Runs one request; nothing may leave a callback as an exception.
template <typename Work>
auto guarded(Work work) -> decltype(work()) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return -ENOMEM;
    } catch (...) {
        return -EIO;
    }
}

void* on_init(fuse_conn_info* conn, fuse_config* config) {
    // The open call carries its truncate flag, so that an open that empties a file is
    // one phone request (there is no other way to truncate on the phone).
    if (conn->capable & FUSE_CAP_ATOMIC_O_TRUNC) conn->want |= FUSE_CAP_ATOMIC_O_TRUNC;
    // Writes go to the phone as they are made, so that a full phone or a lost link
    // fails the write that met it.
    conn->want &= ~FUSE_CAP_WRITEBACK_CACHE;
    // An open file that is removed is kept on the phone under a hidden name of the
    // library's until its last close, so that reads, fstat and fsync go on working as
    // they do on any POSIX file system (temporary files rely on it).
    config->hard_remove = 0;
    config->use_ino = 0;
    config->kernel_cache = 0;
    config->direct_io = 0;
    config->negative_timeout = 0;
    return fuse_get_context()->private_data;
}

int on_getattr(const char* path, struct stat* st, fuse_file_info*) {
    return guarded([&] { return the_fs().getattr(path, *st); });
}

int on_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    return guarded([&] {
        std::vector<listed_entry> entries;
        if (const int rc = the_fs().list(path, entries)) return rc;
        fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
        fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
        for (const listed_entry& entry : entries) {
            struct stat st {};
            st.st_mode = entry.type;
            if (fill(buffer, entry.name.c_str(), &st, 0, fuse_fill_dir_flags{})) break;
        }
        return 0;
    });
}

int on_open(const char* path, fuse_file_info* info) {
    return guarded([&] { return the_fs().open(path, info->flags, info->fh); });
}

int on_create(const char* path, mode_t mode, fuse_file_info* info) {
    return guarded([&] { return the_fs().create(path, info->flags, mode, info->fh); });
}

int on_read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* info) {
    return guarded([&] { return static_cast<int>(the_fs().read(info->fh, buffer, size, offset)); });
}

int on_write(const char*, const char* data, size_t size, off_t offset, fuse_file_info* info) {
    return guarded([&] { return static_cast<int>(the_fs().write(info->fh, data, size, offset)); });
}

int on_flush(const char*, fuse_file_info* info) {
    return guarded([&] { return the_fs().flush(info->fh); });
}

int on_fsync(const char*, int, fuse_file_info* info) {
    return guarded([&] { return the_fs().flush(info->fh); });
}

int on_release(const char*, fuse_file_info* info) {
    return guarded([&] { return the_fs().release(info->fh); });
}

int on_truncate(const char* path, off_t size, fuse_file_info*) {
    return guarded([&] { return the_fs().truncate(path, size); });
}

int on_mkdir(const char* path, mode_t) {
    return guarded([&] { return the_fs().make_directory(path); });
}

int on_rmdir(const char* path) {
    return guarded([&] { return the_fs().remove_directory(path); });
}

int on_unlink(const char* path) {
    return guarded([&] { return the_fs().unlink(path); });
}

int on_rename(const char* from, const char* to, unsigned int flags) {
    return guarded([&] { return the_fs().rename(from, to, flags); });
}

int on_statfs(const char* path, struct statvfs* totals) {
    return guarded([&] { return the_fs().statfs(path, *totals); });
}

int on_chmod(const char* path, mode_t mode, fuse_file_info*) {
    return guarded([&] { return the_fs().change_mode(path, mode); });
}

int on_chown(const char* path, uid_t uid, gid_t gid, fuse_file_info*) {
    return guarded([&] { return the_fs().change_owner(path, uid, gid); });
}

// The text comes back zero-terminated, cut to the buffer as readlink(2) cuts it.
int on_readlink(const char* path, char* buffer, size_t size) {
    return guarded([&] {
        if (size == 0) return -EINVAL;
        std::string shown;
        if (const int rc = the_fs().read_link(path, shown)) return rc;
        const std::size_t kept = std::min(shown.size(), size - 1);
        shown.copy(buffer, kept);
        buffer[kept] = '\0';
        return 0;
    });
}

int on_symlink(const char* target, const char* path) {
    return guarded([&] { return the_fs().make_link(target, path); });
}

// What the phone has no request for fails plainly, rather than seeming to work.
int no_times(const char*, const timespec*, fuse_file_info*) { return -ENOTSUP; }
int no_node(const char*, mode_t, dev_t) { return -ENOTSUP; }
int no_hard_link(const char*, const char*) { return -ENOTSUP; }
int no_set_xattr(const char*, const char*, const char*, size_t, int) { return -ENOTSUP; }
int no_get_xattr(const char*, const char*, char*, size_t) { return -ENOTSUP; }
int no_list_xattr(const char*, char*, size_t) { return -ENOTSUP; }
int no_remove_xattr(const char*, const char*) { return -ENOTSUP; }
int no_allocate(const char*, int, off_t, off_t, fuse_file_info*) { return -ENOTSUP; }

fuse_operations operations() {
    fuse_operations ops{};
    ops.init = on_init;
    ops.getattr = on_getattr;
    ops.readdir = on_readdir;
    ops.open = on_open;
    ops.create = on_create;
    ops.read = on_read;
    ops.write = on_write;
    ops.flush = on_flush;
    ops.fsync = on_fsync;
    ops.release = on_release;
    ops.truncate = on_truncate;
    ops.mkdir = on_mkdir;
    ops.rmdir = on_rmdir;
    ops.unlink = on_unlink;
    ops.rename = on_rename;
    ops.statfs = on_statfs;
    ops.chmod = on_chmod;
    ops.chown = on_chown;
    ops.utimens = no_times;
    ops.readlink = on_readlink;
    ops.mknod = no_node;
    ops.symlink = on_symlink;
    ops.link = no_hard_link;
    ops.setxattr = no_set_xattr;
    ops.getxattr = no_get_xattr;
    ops.listxattr = no_list_xattr;
    ops.removexattr = no_remove_xattr;
    ops.fallocate = no_allocate;
    return ops;
}

// The -o options of the mount. The source comes from the user (a port name) and is
// escaped, so that a comma in it cannot add options of its own.
bool mount_options(const mount_point& where, std::string& options) {
    char* joined = nullptr;
    const std::string timeout = std::to_string(where.attribute_timeout.count());
    bool ok = fuse_opt_add_opt_escaped(&joined, ("fsname=" + where.source).c_str()) == 0 &&
              fuse_opt_add_opt(&joined, "subtype=lumo-efs") == 0 &&
              // The kernel checks the permission bits the phone reports.
              fuse_opt_add_opt(&joined, "default_permissions") == 0 &&
              // Should this process die, the kernel's helper unmounts the folder.
              fuse_opt_add_opt(&joined, "auto_unmount") == 0 &&
              fuse_opt_add_opt(&joined, ("attr_timeout=" + timeout).c_str()) == 0 &&
              fuse_opt_add_opt(&joined, ("entry_timeout=" + timeout).c_str()) == 0 &&
              (!where.read_only || fuse_opt_add_opt(&joined, "ro") == 0) &&
              (!where.allow_other || fuse_opt_add_opt(&joined, "allow_other") == 0);
    if (ok) options = joined;
    std::free(joined);
    return ok;
}

struct args_deleter {
    void operator()(fuse_args* args) const { fuse_opt_free_args(args); }
};

}  // namespace

bool serve_mount(phone_fs& fs, const mount_point& where, const std::function<void()>& mounted, std::string& error) {
    std::string options;
    if (!mount_options(where, options)) {
        error = "out of memory";
        return false;
    }
    fuse_args args = FUSE_ARGS_INIT(0, nullptr);
    std::unique_ptr<fuse_args, args_deleter> owned_args(&args);
    if (fuse_opt_add_arg(&args, "lumo-efs") != 0 || fuse_opt_add_arg(&args, "-o") != 0 ||
        fuse_opt_add_arg(&args, options.c_str()) != 0) {
        error = "out of memory";
        return false;
    }

    const fuse_operations ops = operations();
    fuse* session = fuse_new(&args, &ops, sizeof ops, &fs);
    if (!session) {
        error = "the mount options were refused";
        return false;
    }
    // Ctrl-C and the like end the mount from the moment it exists: a signal that comes
    // before the loop ends it as soon as it starts.
    fuse_session* requests = fuse_get_session(session);
    const bool signals_set = fuse_set_signal_handlers(requests) == 0;
    // libfuse has said on standard error why a mount failed.
    if (fuse_mount(session, where.path.c_str()) != 0) {
        if (signals_set) fuse_remove_signal_handlers(requests);
        fuse_destroy(session);
        error = "cannot mount on " + where.path;
        return false;
    }
    mounted();
    // A signal ends the loop as an unmount does; only a failure of the kernel
    // interface itself counts as an error.
    const int served = fuse_loop(session);
    if (signals_set) fuse_remove_signal_handlers(requests);
    fuse_unmount(session);
    fuse_destroy(session);
    if (served < 0) {
        error = "the kernel's file-system interface failed";
        return false;
    }
    return true;
}

}  // namespace lumo::mount
