// Renaming a phone entry (F2 in the list and in the tree).
//
// Asks for the new name in a small input dialog (object name ID_EFS_RENAME) that
// starts with the old name selected. A name that is empty or unchanged renames
// nothing; one with a "/" or that is "." or ".." is refused with a message, and so is
// the root or a protected directory. Otherwise the rename is posted (WM_EFS_RENAME,
// within the entry's directory) and the directory is relisted behind it; the worker
// tells a refusal ("Cannot rename ...: ... already exists").
#pragma once

#include <string>

class QWidget;

namespace lumo {

// The rename of the phone entry `path` ("/efs/a.txt"); true when one was posted.
// Says "Not connected" while the window is disconnected. A protected directory is
// refused; a file or link is not, whatever its name.
bool rename_phone_entry(QWidget* parent, const std::string& path, bool is_directory);

}  // namespace lumo
