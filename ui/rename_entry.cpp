/*
 * Asks for a new name and turns it into a request to the worker. Whatever can be refused without
 * the dialog is refused first: an empty path, a missing connection, the root, a protected
 * directory. Then the typed name is checked, and the request goes out with a relisting behind it.
 * The result true means posted, not yet renamed.
 */
#include "ui/rename_entry.h"

#include <QInputDialog>
#include <QLineEdit>

#include "efs/phone_path.h"
#include "platform/messages.h"
#include "ui/efs_tree_view.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/phone_dir.h"
#include "ui/resource_ids.h"
#include "ui/worker_post.h"

namespace lumo {

bool rename_phone_entry(QWidget* parent, const std::string& path, bool is_directory) {
    const std::string trimmed = without_trailing_slash(path);
    if (trimmed.empty()) return false;
    if (!connected_or_say_so(parent)) return false;
    const std::string old_name = dir_name_of(trimmed);
    if (trimmed == "/") {
        show_message_box(parent, QStringLiteral("The root directory / cannot be renamed."));
        return false;
    }
    if (is_directory && is_protected_dir(old_name)) {
        show_message_box(parent, QStringLiteral("The protected directory %1 cannot be renamed.")
                                     .arg(QString::fromStdString(old_name)));
        return false;
    }

    QInputDialog dialog(parent);
    dialog.setObjectName(id_name(ID_EFS_RENAME));
    dialog.setWindowTitle(QStringLiteral("Rename"));
    dialog.setLabelText(QStringLiteral("New name for %1:").arg(QString::fromStdString(trimmed)));
    dialog.setTextValue(QString::fromStdString(old_name));
    if (dialog.exec() != QDialog::Accepted) return false;
    const std::string new_name = dialog.textValue().toStdString();
    if (new_name.empty() || new_name == old_name) return false;
    // The name is joined to the old directory below, so a slash or a dot name would point to
    // another place instead of renaming the entry where it is.
    if (new_name.find('/') != std::string::npos || new_name == "." || new_name == "..") {
        show_message_box(parent, QStringLiteral("Cannot rename %1 to \"%2\": a name cannot contain \"/\" nor be "
                                                "\".\" or \"..\".")
                                     .arg(QString::fromStdString(trimmed), dialog.textValue()));
        return false;
    }

    const std::string directory = directory_of(trimmed);
    // The rename has to be posted before the relisting is asked for, or the list could come back
    // with the old name.
    post_to_worker(WM_EFS_RENAME, new efs_rename_request{trimmed, join_phone_path(directory, new_name)});
    // Without a frame or a tree the rename still goes out; just the relisting is left out.
    if (CMainFrame* frame = main_frame(); frame && frame->tree_view()) frame->tree_view()->RefreshDirectory(directory);
    return true;
}

}  // namespace lumo
