// The window's resource, control and command identifiers, in one place.
//
// Dialogs and their controls carry their id as object name (id_name), menu items
// their command id as data, so that the code and the tests find each one by the id
// it has on every dialog and menu.
#pragma once

#include <QString>

namespace lumo {

// Dialog templates.
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_CREAT_DIRECTORY = 152;
constexpr int IDD_WRITE_FILE_TO_PHONE = 153;
constexpr int IDD_PROCESS = 154;
constexpr int IDD_COPY_FROM_PHONE = 155;
constexpr int IDD_OPEN_PORT = 156;
constexpr int IDD_TREE_RESULT = 157;   // what a backup, comparison or restore found or did
constexpr int IDD_RESTORE_PLAN = 158;  // what a restore will change, before it does
constexpr int IDD_HEX_VIEW = 170;      // a file's bytes in hex and as text, and their editor

// The status bar's one pane (its indicator string).
constexpr int ID_INDICATOR_TOTALS = 102;

// Buttons every dialog has.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// CDialogWriteFileToPhone.
constexpr int IDC_BROWSE_SOURCE = 3;
constexpr int IDC_OVERWRITE_ALLOWED = 1005;
constexpr int IDC_MASK_UNRESTRICTED = 1006;  // Attribute Mask
constexpr int IDC_MASK_PERMANENT = 1007;
constexpr int IDC_MASK_READ_ONLY = 1008;
constexpr int IDC_MASK_SYSTEM_PERMANENT = 1009;
constexpr int IDC_MASK_REMOTE_LINK = 1010;
constexpr int IDC_BUFFERING_PROHIBIT = 1011;  // Buffering
constexpr int IDC_BUFFERING_ALLOW = 1012;
constexpr int IDC_CLEANUP_CLOSE = 1013;  // Clean-up
constexpr int IDC_CLEANUP_DISCARD = 1014;
constexpr int IDC_CLEANUP_TRUNCATE = 1015;
constexpr int IDC_CLEANUP_REVERT = 1016;
constexpr int IDC_DATE_USE_PHONE = 1017;  // Date
constexpr int IDC_DATE_USE_PC = 1018;
constexpr int IDC_DATE_CUSTOM = 1019;
constexpr int IDC_LOCAL_PATH = 1020;
constexpr int IDC_PHONE_PATH = 1021;

// CDialogCopyFromPhone and CDialogCreatDirectory.
constexpr int IDC_BROWSE_DESTINATION = 1000;
constexpr int IDC_PATH = 1001;  // the local path, or the new directory's path
constexpr int IDC_PHONE_FILE = 1023;

// COpenPortDialog.
constexpr int IDC_PORT_NAME = 1026;

// CDialogTreeResult and CDialogRestorePlan (Restore is the plan's IDOK).
constexpr int IDC_RESULT_TEXT = 1027;  // the summary line
constexpr int IDC_RESULT_LIST = 1028;  // one row per difference, step or failure
constexpr int IDC_DELETE_EXTRA = 1029;  // the plan's "Delete what the backup does not hold"

// CDialogHexView (its Close button is IDCANCEL).
constexpr int IDC_HEX_TABLE = 1040;    // offset, 16 bytes, ASCII: one row per 16 bytes
constexpr int IDC_HEX_EDIT = 1041;     // "Edit": the bytes may be overwritten
constexpr int IDC_HEX_SAVE = 1042;     // "Save": asks, writes back, reads back
constexpr int IDC_HEX_CAPTION = 1043;  // the phone path and the size

// Main frame: the address bar above the list.
constexpr int IDC_ADDRESS = 1044;

// CDialogProcess (its Cancel button is IDCANCEL).
constexpr int IDC_PROGRESS = 1022;
constexpr int IDC_TRANSFER_CAPTION = 1024;  // what is copied where
constexpr int IDC_TRANSFER_FIGURES = 1025;  // bytes done of the total, rate, time left

// Main frame: menus and toolbar.
constexpr int ID_DEVICE_HOLD = 32777;  // the Device menu's placeholder
constexpr int ID_FILE_OPEN_PORT = 32794;  // File > Open Port...: a port by name
constexpr int ID_FILE_BACKUP = 32795;           // File > Backup...: the phone's tree into an archive
constexpr int ID_FILE_COMPARE_BACKUP = 32796;   // File > Compare with Backup...
constexpr int ID_FILE_RESTORE_BACKUP = 32797;   // File > Restore from Backup...
constexpr int ID_CONNECT = 32775;
constexpr int ID_VIEW_TOOLBAR = 59392;
constexpr int ID_VIEW_STATUS_BAR = 59393;
constexpr int ID_VIEW_REFRESH = 32792;  // F5: relist the shown directory and the totals
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_FIRST_PORT = 256;  // Device items: 256 + index in the port list
constexpr int ID_LAST_PORT = 511;   // items past this one are shown but cannot be chosen

// The list's popup and commands.
constexpr int ID_EFS_NEW = 32778;
constexpr int ID_EFS_OPEN = 32779;
constexpr int ID_EFS_COPY_FROM_PC = 32780;
constexpr int ID_EFS_COPY_TO_PC = 32781;
constexpr int ID_EFS_DELETE = 32782;
constexpr int ID_EFS_PROPERTIES = 32783;
constexpr int ID_EFS_SHOW_PATH = 32788;
constexpr int ID_EFS_RENAME = 32793;  // F2 in the list or the tree: the new-name dialog
constexpr int ID_EFS_HEX_VIEW = 32810;  // a file's bytes in the hex view (also Enter on a file)
// File > Copy File To Phone... and the list's popup: files and folders into the listed directory.
constexpr int ID_COPY_FILE_TO_PHONE = 32811;

// The tree's popup and commands.
constexpr int ID_NEW_FILE = 32784;
constexpr int ID_NEW_DIRECTORY = 32785;
constexpr int ID_NEW_LINK = 32786;
constexpr int ID_DELETE_DIRECTORY = 32790;
constexpr int ID_CLEAR_SCRUB = 32791;

// The object name that a dialog, control or action with this id carries.
inline QString id_name(int id) { return QString::number(id); }

}  // namespace lumo
