// CDialogRestorePlan: what a restore will change on the phone, before anything is
// changed. It lists the plan's steps (what will be written, made and deleted) and
// the entries kept; "Delete what the backup does not hold" plans again with the
// entries only the phone has removed. Restore (IDOK) accepts the plan shown; Cancel
// changes nothing. Restore cannot be pressed while there is nothing to change.
#pragma once

#include <QDialog>

#include <string>

#include "efs/backup_source.h"
#include "efs/tree_compare.h"
#include "efs/tree_restore.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace lumo {

class CDialogRestorePlan : public QDialog {
    Q_OBJECT

public:
    // `backup` and `compared` must outlive the dialog.
    CDialogRestorePlan(QWidget* parent, const std::string& backup_path, const std::string& phone_dir,
                       const backup_contents& backup, const compare_result& compared);

    // The plan the list shows (the one to carry out after Accepted).
    const restore_plan& plan() const { return m_plan; }
    bool delete_extra() const;

    QLabel* summary() const { return m_summary; }           // IDC_RESULT_TEXT
    QListWidget* steps() const { return m_steps; }          // IDC_RESULT_LIST
    QCheckBox* delete_box() const { return m_deleteExtra; }  // IDC_DELETE_EXTRA
    QPushButton* restore_button() const { return m_restore; }  // IDOK

private:
    void replan();

    const std::string m_backupPath, m_phoneDir;
    const backup_contents& m_backup;
    const compare_result& m_compared;
    restore_plan m_plan;
    QLabel* m_summary;
    QListWidget* m_steps;
    QCheckBox* m_deleteExtra;
    QPushButton* m_restore;
};

}  // namespace lumo
