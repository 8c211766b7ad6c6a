// CDialogTreeResult: what a backup, a comparison or a restore found or did, as a
// summary line over a list with one row per entry (a difference with its kinds and
// path, a file not read, a step that failed), and an OK button.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QListWidget;

namespace lumo {

class CDialogTreeResult : public QDialog {
    Q_OBJECT

public:
    CDialogTreeResult(QWidget* parent, const QString& title, const std::string& text,
                      const std::vector<std::string>& rows);

    QLabel* summary() const { return m_summary; }  // control IDC_RESULT_TEXT
    QListWidget* rows() const { return m_rows; }   // control IDC_RESULT_LIST; hidden when empty

private:
    QLabel* m_summary;
    QListWidget* m_rows;
};

}  // namespace lumo
