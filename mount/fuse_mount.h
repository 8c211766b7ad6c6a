// Serving a phone_fs on a mount point through the kernel's FUSE interface (libfuse3).
//
// Requests are served one at a time on the calling thread: the link to the phone
// carries one request at a time anyway. The mount ends when the folder is unmounted
// (fusermount3 -u) or a SIGINT, SIGTERM or SIGHUP arrives; it is then unmounted, and
// the kernel's helper unmounts it too should this process die.
//
// A file removed while it is open is renamed to a hidden name in its folder
// (".fuse_hidden..."), and removed at its last close: until then it is read, written,
// fstat'ed and synced as before, as POSIX has it.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "mount/phone_fs.h"

namespace lumo::mount {

struct mount_point {
    std::string path;    // absolute path of an existing folder
    std::string source;  // the name mount and df show for the file system
    bool read_only = false;
    // Other users may use the folder too, as its permission bits allow (the kernel
    // checks them); otherwise only the user who mounted it. For anyone but root, the
    // system must allow it (user_allow_other in /etc/fuse.conf).
    bool allow_other = false;
    // How long the kernel keeps attributes and names it was given (the same time-out
    // as the phone_fs's attribute cache).
    std::chrono::duration<double> attribute_timeout{1.0};
};

// Mounts `fs` on `where` and serves it until the mount ends, then unmounts. `mounted`
// runs once the folder is mounted, before the first request. Returns true after a
// clean unmount; false when the folder could not be mounted or serving failed
// (`error` says why).
bool serve_mount(phone_fs& fs, const mount_point& where, const std::function<void()>& mounted, std::string& error);

}  // namespace lumo::mount
