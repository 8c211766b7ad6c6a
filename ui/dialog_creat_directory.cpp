#include "ui/dialog_creat_directory.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "efs/phone_path.h"
#include "platform/messages.h"
#include "ui/dialog_controls.h"
#include "ui/efs_tree_view.h"
#include "ui/main_frame.h"
#include "ui/resource_ids.h"
#include "ui/worker_post.h"

namespace lumo {

CDialogCreatDirectory::CDialogCreatDirectory(QWidget* parent) : QDialog(parent) {
    setObjectName(id_name(IDD_CREAT_DIRECTORY));
    setWindowTitle(QStringLiteral("Create Directory"));

    const ok_cancel_buttons ok_cancel = make_ok_cancel(this);
    auto* label = new QLabel(QStringLiteral("Path:"), this);
    m_editPath = new QLineEdit(this);
    m_editPath->setObjectName(id_name(IDC_PATH));
    m_editPath->setMinimumWidth(260);

    auto* fields = new QVBoxLayout;
    fields->addWidget(label);
    fields->addWidget(m_editPath);
    fields->addStretch(1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok_cancel.ok);
    buttons->addWidget(ok_cancel.cancel);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(fields, 1);
    layout->addLayout(buttons);

    connect(ok_cancel.ok, &QPushButton::clicked, this, &CDialogCreatDirectory::OnOK);
    connect(ok_cancel.cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CDialogCreatDirectory::OnInitDialog() {
    m_editPath->setText(QString::fromStdString(m_strPath));
    m_editPath->setCursorPosition(m_editPath->text().size());
    m_editPath->setFocus();
}

void CDialogCreatDirectory::setVisible(bool visible) {
    QDialog::setVisible(visible);
    // Showing a dialog focuses its first box as if tabbed into, which selects the
    // whole text; the path is to be extended, so the caret goes after it instead.
    if (visible) {
        m_editPath->deselect();
        m_editPath->setCursorPosition(m_editPath->text().size());
    }
}

int CDialogCreatDirectory::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CDialogCreatDirectory::OnOK() {
    // Taken as typed: not trimmed, nothing refused. An untouched box keeps the
    // opener's bytes exactly.
    const QString typed = m_editPath->text();
    if (typed != QString::fromStdString(m_strPath)) m_strPath = typed.toStdString();

    post_to_worker(WM_EFS_MAKE_DIR, new std::string(m_strPath));
    // The typed path may lie anywhere: its parent goes into the stored node only when
    // that node shows the parent, otherwise into the node that does, or into none.
    if (CMainFrame* frame = main_frame(); frame && frame->tree_view())
        frame->tree_view()->RefreshDirectory(parent_dir_of(m_strPath), m_hTreeItem);
    accept();
}

}  // namespace lumo
