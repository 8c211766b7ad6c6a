// The phone's error values: what it puts in a reply's error field, and what
// efs_mgr::last_error holds. They are the errno values of a POSIX system. Each one the
// phone's file system gives has a name here (efs_enoent for 2, ...), the errno of this
// system that means the same, and a text for messages, in one table.
#pragma once

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>

namespace lumo {

// X(name, value, this system's errno, text), one line per named value, in ascending
// order.
#define LUMO_EFS_ERRORS(X)                                        \
    X(eperm, 1, EPERM, "Operation not permitted")                 \
    X(enoent, 2, ENOENT, "No such file or directory")             \
    X(eio, 5, EIO, "Input/output error")                          \
    X(enxio, 6, ENXIO, "No such device or address")               \
    X(ebadf, 9, EBADF, "Bad file descriptor")                     \
    X(eagain, 11, EAGAIN, "Resource temporarily unavailable")     \
    X(enomem, 12, ENOMEM, "Cannot allocate memory")               \
    X(eacces, 13, EACCES, "Permission denied")                    \
    X(ebusy, 16, EBUSY, "Device or resource busy")                \
    X(eexist, 17, EEXIST, "File exists")                          \
    X(exdev, 18, EXDEV, "Invalid cross-device link")              \
    X(enodev, 19, ENODEV, "No such device")                       \
    X(enotdir, 20, ENOTDIR, "Not a directory")                    \
    X(eisdir, 21, EISDIR, "Is a directory")                       \
    X(einval, 22, EINVAL, "Invalid argument")                     \
    X(enfile, 23, ENFILE, "Too many open files in system")        \
    X(emfile, 24, EMFILE, "Too many open files")                  \
    X(efbig, 27, EFBIG, "File too large")                         \
    X(enospc, 28, ENOSPC, "No space left on device")              \
    X(espipe, 29, ESPIPE, "Illegal seek")                         \
    X(erofs, 30, EROFS, "Read-only file system")                  \
    X(emlink, 31, EMLINK, "Too many links")                       \
    X(enametoolong, 36, ENAMETOOLONG, "File name too long")       \
    X(enosys, 38, ENOSYS, "Function not implemented")             \
    X(enotempty, 39, ENOTEMPTY, "Directory not empty")            \
    X(eloop, 40, ELOOP, "Too many levels of symbolic links")      \
    X(eopnotsupp, 95, EOPNOTSUPP, "Operation not supported")

// efs_enoent, efs_eexist, ...; 0 (no error) has no name.
enum efs_error : std::int32_t {
#define LUMO_EFS_ERROR_VALUE(name, value, host, text) efs_##name = value,
    LUMO_EFS_ERRORS(LUMO_EFS_ERROR_VALUE)
#undef LUMO_EFS_ERROR_VALUE
};

struct efs_error_info {
    std::int32_t value;
    const char* name;  // "enoent"
    int host_errno;    // ENOENT
    const char* text;  // "No such file or directory"
};

// Every named value, in ascending order.
std::span<const efs_error_info> efs_error_table();

// The table's entry for `value`; nullptr when the value has no name.
const efs_error_info* find_efs_error(std::int32_t value);

// The errno of this system for a phone's error value: the one its name stands for,
// EIO for a value without a name (what the phone meant is not known).
int host_errno_of(std::int32_t value);

// A phone's error for messages: "No such file or directory (error 2)". A value
// without a name gets the system's text for it ("Unknown error 999 (error 999)").
std::string phone_error_text(std::int32_t value);

// For a phone's error whose own text reads as a limit of this PC ("Too many open
// files"), words that say the limit is the phone's; empty for any other value.
std::string phone_limit_text(std::int32_t value);

}  // namespace lumo
