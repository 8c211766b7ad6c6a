// CDialogCopyFromPhone: asks where a phone file is to be copied on the PC.
//
// The opener sets the phone file and a proposed local path and runs the dialog
// modally; on Accepted it reads m_strLocalPath (as the user left the box) and posts
// the copy itself. The dialog posts nothing. "Browse..." opens a save dialog, which
// asks itself before an existing file is chosen (m_strBrowsedPath then names it).
// For several files the opener sets m_bToFolder: the label then describes the files,
// the box holds a folder and "Browse..." chooses one.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

class QFileDialog;
class QLabel;
class QLineEdit;

namespace lumo {

class CDialogCopyFromPhone : public QDialog {
    Q_OBJECT

public:
    explicit CDialogCopyFromPhone(QWidget* parent = nullptr);

    QLineEdit* m_editLocalPath;   // control IDC_PATH
    QLabel* m_staticPhoneFile;    // control IDC_PHONE_FILE
    std::string m_strPhoneFile;   // set by the opener
    std::string m_strLocalPath;   // set by the opener, read by it after Accepted
    std::string m_strBrowsedPath; // the last file "Browse..." chose (its replacing confirmed)
    bool m_bToFolder = false;     // set by the opener: the destination is a folder

    int exec() override;  // puts the members into the controls, then the modal run

    // The save dialog that "Browse..." runs: suffix "doc", initial name "my",
    // overwrite confirmation, text / Word / all files.
    std::unique_ptr<QFileDialog> make_browse_dialog();

    // Members into the controls (in) or the local path out of its box.
    void DoDataExchange(bool save_and_validate);

public slots:
    void OnBrowse();
    void accept() override;  // OnOK: the local path from the box, then Accepted
};

}  // namespace lumo
