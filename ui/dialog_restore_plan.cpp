#include "ui/dialog_restore_plan.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "ui/dialog_controls.h"
#include "ui/resource_ids.h"
#include "ui/tree_job_text.h"

namespace lumo {

CDialogRestorePlan::CDialogRestorePlan(QWidget* parent, const std::string& backup_path, const std::string& phone_dir,
                                       const backup_contents& backup, const compare_result& compared)
    : QDialog(parent), m_backupPath(backup_path), m_phoneDir(phone_dir), m_backup(backup), m_compared(compared) {
    setObjectName(id_name(IDD_RESTORE_PLAN));
    setWindowTitle(QStringLiteral("Restore from Backup"));
    m_summary = new QLabel(this);
    m_summary->setObjectName(id_name(IDC_RESULT_TEXT));
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setWordWrap(true);
    m_steps = new QListWidget(this);
    m_steps->setObjectName(id_name(IDC_RESULT_LIST));
    m_deleteExtra = new QCheckBox(QStringLiteral("&Delete what the backup does not hold"), this);
    m_deleteExtra->setObjectName(id_name(IDC_DELETE_EXTRA));
    ok_cancel_buttons buttons = make_ok_cancel(this);
    m_restore = buttons.ok;
    m_restore->setText(QStringLiteral("&Restore"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_steps, 1);
    layout->addWidget(m_deleteExtra);
    layout->addLayout(spread_button_row(buttons));
    resize(640, 420);

    connect(m_deleteExtra, &QCheckBox::toggled, this, &CDialogRestorePlan::replan);
    connect(buttons.ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttons.cancel, &QPushButton::clicked, this, &QDialog::reject);
    replan();
}

bool CDialogRestorePlan::delete_extra() const { return m_deleteExtra->isChecked(); }

void CDialogRestorePlan::replan() {
    // Planning changes nothing and reads nothing: the comparison already has it all.
    m_plan = plan_restore(m_backup, m_compared, delete_extra());
    m_summary->setText(QString::fromStdString(plan_summary(m_plan, m_backupPath)));
    m_steps->clear();
    for (const std::string& row : plan_rows(m_plan, m_phoneDir)) m_steps->addItem(QString::fromStdString(row));
    m_restore->setEnabled(!m_plan.steps.empty());
}

}  // namespace lumo
