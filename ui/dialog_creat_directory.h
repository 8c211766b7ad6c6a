// CDialogCreatDirectory: asks for the path of a new phone directory.
//
// The opener sets the tree node that was selected and its path (ending in "/") and
// runs the dialog modally. OK posts the creation of the path exactly as typed
// (WM_EFS_MAKE_DIR) and then a listing of its parent directory (everything up to the
// last "/"): into the stored node when that node shows the parent, otherwise into the
// tree node that does, or into no node when the tree shows none.
#pragma once

#include <QDialog>

#include <string>

#include "worker/efs_requests.h"

class QLineEdit;

namespace lumo {

class CDialogCreatDirectory : public QDialog {
    Q_OBJECT

public:
    explicit CDialogCreatDirectory(QWidget* parent = nullptr);

    tree_item_id m_hTreeItem = 0;  // node selected when the dialog opened
    std::string m_strPath;         // set by the opener; the typed path after OK
    QLineEdit* m_editPath;         // control IDC_PATH

    int exec() override;  // OnInitDialog, then the modal run
    void setVisible(bool visible) override;

    // The path into the box, the caret after its last character, the focus on it.
    void OnInitDialog();

public slots:
    void OnOK();  // posts the creation and the relisting, closes with Accepted
};

}  // namespace lumo
