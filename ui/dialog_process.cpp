#include "ui/dialog_process.h"

#include <QHBoxLayout>
#include <QProgressBar>

namespace lumo {

CDialogProcess::CDialogProcess(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("154"));
    setWindowFlags(Qt::Widget);  // a child inside the frame, not a window of its own
    setAutoFillBackground(true);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("1022"));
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
