#include "ui/dialog_process.h"

#include <QHBoxLayout>
#include <QProgressBar>

#include "ui/resource_ids.h"

namespace lumo {

CDialogProcess::CDialogProcess(QWidget* parent) : QDialog(parent) {
    setObjectName(id_name(IDD_PROCESS));
    setWindowFlags(Qt::Widget);  // a child inside the frame, not a window of its own
    setAutoFillBackground(true);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(id_name(IDC_PROGRESS));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(m_progress);
    setFixedSize(280, 46);
    hide();
}

}  // namespace lumo
