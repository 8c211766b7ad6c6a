// Message numbers shared by the interface and the worker thread.
#pragma once

#include <cstdint>

namespace lumo {

using wparam_t = std::uintptr_t;
using lparam_t = std::intptr_t;

constexpr std::uint32_t WM_QUIT = 0x0012;
constexpr std::uint32_t WM_USER = 0x0400;  // first application message number

// Requests posted to the worker thread; wparam carries the request record or 0.
constexpr std::uint32_t WM_EFS_LIST_DIR = WM_USER + 1;     // efs_list_request
constexpr std::uint32_t WM_EFS_CONNECT = WM_USER + 2;      // no record
constexpr std::uint32_t WM_EFS_PUT_FILE = WM_USER + 3;     // efs_put_request
constexpr std::uint32_t WM_EFS_GET_FILE = WM_USER + 4;     // efs_get_request
constexpr std::uint32_t WM_EFS_REMOVE_FILE = WM_USER + 5;  // heap path string
constexpr std::uint32_t WM_EFS_QUERY_SPACE = WM_USER + 6;  // efs_space_request
constexpr std::uint32_t WM_EFS_MAKE_DIR = WM_USER + 7;     // heap path string
constexpr std::uint32_t WM_EFS_REMOVE_TREE = WM_USER + 8;  // heap path string
constexpr std::uint32_t WM_EFS_CLEAR_SCRUB = WM_USER + 9;  // no record
constexpr std::uint32_t WM_EFS_STAT = WM_USER + 10;        // efs_stat_request
constexpr std::uint32_t WM_EFS_RENAME = WM_USER + 11;      // efs_rename_request
constexpr std::uint32_t WM_EFS_BACKUP = WM_USER + 12;      // efs_backup_request
constexpr std::uint32_t WM_EFS_COMPARE = WM_USER + 13;     // efs_compare_request
constexpr std::uint32_t WM_EFS_RESTORE = WM_USER + 14;     // efs_restore_request
constexpr std::uint32_t WM_EFS_COPY_ENTRIES = WM_USER + 15;  // efs_copy_request
// The address bar and the hex view (numbered apart from the others, which may grow).
constexpr std::uint32_t WM_EFS_LIST_PATH = WM_USER + 20;      // efs_list_path_request
constexpr std::uint32_t WM_EFS_READ_FOR_VIEW = WM_USER + 21;  // efs_read_view_request
constexpr std::uint32_t WM_EFS_SAVE_EDIT = WM_USER + 22;      // efs_save_edit_request

// Answers from the worker to the window that asked.
constexpr std::uint32_t WM_EFS_SPACE_INFO = 0x602;      // sent; wparam: efs_statfs_info*, valid during the call
constexpr std::uint32_t WM_EFS_PROGRESS_BEGIN = 0x603;  // posted; wparam: total bytes
constexpr std::uint32_t WM_EFS_PROGRESS_END = 0x604;    // posted
constexpr std::uint32_t WM_EFS_PROGRESS_STEP = 0x605;   // posted; wparam: bytes so far

}  // namespace lumo
