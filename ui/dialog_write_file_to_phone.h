// CDialogWriteFileToPhone: confirms the copy of one PC file to the phone.
//
// The opener sets the PC file and the destination on the phone and runs the dialog
// modally. The source box can be edited and "Browse..." fills it; the destination
// stays as the opener formed it. OK copies the file the source box names: a source
// that is not a regular file that can be read is refused with a message and the
// dialog stays open; otherwise OK posts the copy (WM_EFS_PUT_FILE) and a relisting of
// the destination's directory behind it. Cancel posts nothing.
//
// "Overwrite Allowed" cleared (the default): an existing phone file is replaced only
// once the user agrees to the worker's question, which names its size and time;
// checked: it is replaced without asking. Once the copy is posted, the totals are
// asked for again.
//
// Controls carry their numeric id as object name. The radio buttons form four
// independent choices (Attribute Mask, Buffering, Clean-up, Date); of them only the
// Attribute Mask choice is read, and every choice opens the destination for writing.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

class QButtonGroup;
class QCheckBox;
class QLineEdit;

namespace lumo {

class CDialogWriteFileToPhone : public QDialog {
    Q_OBJECT

public:
    explicit CDialogWriteFileToPhone(QWidget* parent = nullptr);

    std::string m_strLocalPath;  // PC file to copy; set by the opener, the box's file after OK
    std::string m_strPhonePath;  // destination on the phone; set by the opener

    int exec() override;  // OnInitDialog, then the modal run

    // Open flags for the current Attribute Mask choice.
    std::int32_t open_flags() const;
    // True while "Overwrite Allowed" is checked.
    bool overwrite_allowed() const;

    // Puts the members into the boxes and selects the defaults.
    void OnInitDialog();

public slots:
    void OnOK();      // checks the source, posts the copy and the relisting, closes with Accepted
    void OnBrowse();  // another PC file into the source box

private:
    QLineEdit* m_localBox;
    QLineEdit* m_phoneBox;
    QCheckBox* m_overwrite;
    QButtonGroup* m_attributeMask;
    QButtonGroup* m_buffering;
    QButtonGroup* m_cleanUp;
    QButtonGroup* m_date;
};

}  // namespace lumo
