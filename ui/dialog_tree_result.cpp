#include "ui/dialog_tree_result.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "ui/dialog_controls.h"
#include "ui/resource_ids.h"

namespace lumo {

CDialogTreeResult::CDialogTreeResult(QWidget* parent, const QString& title, const std::string& text,
                                     const std::vector<std::string>& rows)
    : QDialog(parent) {
    setObjectName(id_name(IDD_TREE_RESULT));
    setWindowTitle(title);
    m_summary = new QLabel(QString::fromStdString(text), this);
    m_summary->setObjectName(id_name(IDC_RESULT_TEXT));
    m_summary->setTextFormat(Qt::PlainText);  // names from the phone show as they are
    m_summary->setWordWrap(true);
    m_rows = new QListWidget(this);
    m_rows->setObjectName(id_name(IDC_RESULT_LIST));
    for (const std::string& row : rows) m_rows->addItem(QString::fromStdString(row));
    m_rows->setVisible(!rows.empty());
    QPushButton* ok = id_push_button(this, IDOK, "OK");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_rows, 1);
    layout->addLayout(buttons);
    resize(640, rows.empty() ? 120 : 400);
}

}  // namespace lumo
