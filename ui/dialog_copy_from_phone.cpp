/*
 * Moves two strings into the controls, runs the dialog and moves one of them back. exec fills the
 * controls through DoDataExchange before the modal loop starts, and accept takes the local path
 * out of its box before closing, so after Cancel m_strLocalPath still holds what the opener set.
 * Browsing changes the box, and for a file also m_strBrowsedPath; the box's path counts only once
 * OK is pressed.
 */
#include "ui/dialog_copy_from_phone.h"

#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialog_controls.h"
#include "ui/resource_ids.h"

namespace lumo {

CDialogCopyFromPhone::CDialogCopyFromPhone(QWidget* parent) : QDialog(parent) {
    setObjectName(id_name(IDD_COPY_FROM_PHONE));
    setWindowTitle(QStringLiteral("Copy File From Phone"));

    // Qt's tab order follows the order of creation, so creating these first puts OK and Cancel
    // ahead of the path box.
    const ok_cancel_buttons ok_cancel = make_ok_cancel(this);
    auto* fileLabel = new QLabel(QStringLiteral("File:"), this);
    auto* destination = new QGroupBox(QStringLiteral("Specify local destination path/filename"), this);
    m_editLocalPath = new QLineEdit(destination);
    m_editLocalPath->setObjectName(id_name(IDC_PATH));
    auto* browse = id_push_button(destination, IDC_BROWSE_DESTINATION, "Browse...");
    m_staticPhoneFile = new QLabel(QStringLiteral("  ---  "), this);
    m_staticPhoneFile->setObjectName(id_name(IDC_PHONE_FILE));
    // Without this, a phone file name that looks like markup would be rendered as rich text
    // instead of shown literally.
    m_staticPhoneFile->setTextFormat(Qt::PlainText);

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(fileLabel);
    fileRow->addWidget(m_staticPhoneFile, 1);
    auto* destinationRow = new QHBoxLayout(destination);
    destinationRow->addWidget(m_editLocalPath, 1);
    destinationRow->addWidget(browse);
    auto* buttons = spread_button_row(ok_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addSpacing(10);
    layout->addWidget(destination);
    layout->addLayout(buttons);
    setMinimumWidth(440);

    connect(ok_cancel.ok, &QPushButton::clicked, this, &CDialogCopyFromPhone::accept);
    connect(ok_cancel.cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, &CDialogCopyFromPhone::OnBrowse);
}

void CDialogCopyFromPhone::DoDataExchange(bool save_and_validate) {
    if (save_and_validate) {
        // The phone file label cannot be edited: only the local path comes back.
        m_strLocalPath = QFile::encodeName(m_editLocalPath->text()).toStdString();
    } else {
        // The phone name is decoded as UTF-8, the local path with the local file-name encoding;
        // exchanging the two conversions would garble names outside ASCII.
        m_staticPhoneFile->setText(QString::fromStdString(m_strPhoneFile));
        m_editLocalPath->setText(QFile::decodeName(QByteArray::fromStdString(m_strLocalPath)));
    }
}

int CDialogCopyFromPhone::exec() {
    DoDataExchange(false);
    return QDialog::exec();
}

void CDialogCopyFromPhone::accept() {
    DoDataExchange(true);
    QDialog::accept();
}

// The dialog has a parent and a unique_ptr owner; destroying it through the pointer also takes it
// off the parent's list, so it is not deleted twice.
std::unique_ptr<QFileDialog> CDialogCopyFromPhone::make_browse_dialog() {
    auto dialog = std::make_unique<QFileDialog>(this);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QStringLiteral("doc"));
    dialog->setNameFilters({QStringLiteral("文本文件(*.txt)"), QStringLiteral("Word文件(*.doc)"),
                            QStringLiteral("所有文件(*.*)")});
    dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog->selectFile(QStringLiteral("my"));
    return dialog;
}

void CDialogCopyFromPhone::OnBrowse() {
    if (m_bToFolder) {
        const QString folder = QFileDialog::getExistingDirectory(this, QString(), m_editLocalPath->text());
        // An empty result means the chooser was cancelled, so the box keeps its text. A folder is
        // not stored in m_strBrowsedPath, which stands for a confirmed file.
        if (!folder.isEmpty()) m_editLocalPath->setText(folder);
        return;
    }
    auto dialog = make_browse_dialog();
    if (dialog->exec() != QDialog::Accepted) return;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty()) return;
    m_editLocalPath->setText(files.first());
    // Encoded just as DoDataExchange encodes the box, so the two strings can be compared. Typing
    // in the box afterwards leaves this one alone: if they differ, the final path is not the one
    // confirmed here.
    m_strBrowsedPath = QFile::encodeName(files.first()).toStdString();
}

}  // namespace lumo
