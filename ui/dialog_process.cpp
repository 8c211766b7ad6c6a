#include "ui/dialog_process.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialog_controls.h"
#include "ui/figures_text.h"
#include "ui/resource_ids.h"
#include "worker/transfer_cancel.h"

namespace lumo {

CDialogProcess::CDialogProcess(QWidget* parent) : QDialog(parent) {
    setObjectName(id_name(IDD_PROCESS));
    setWindowFlags(Qt::Widget);  // a child inside the frame, not a window of its own
    setAutoFillBackground(true);
    m_caption = new QLabel(this);
    m_caption->setObjectName(id_name(IDC_TRANSFER_CAPTION));
    m_caption->setTextFormat(Qt::PlainText);  // names from the phone show as they are
    m_caption->setMinimumWidth(1);            // a long name is cut, not the window widened
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(id_name(IDC_PROGRESS));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_figures = new QLabel(this);
    m_figures->setObjectName(id_name(IDC_TRANSFER_FIGURES));
    m_cancel = id_push_button(this, IDCANCEL, "Cancel");
    connect(m_cancel, &QPushButton::clicked, this, &CDialogProcess::OnCancel);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_figures, 1);
    bottom->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->addWidget(m_caption);
    layout->addWidget(m_progress);
    layout->addLayout(bottom);
    setFixedSize(480, 100);
    hide();
}

void CDialogProcess::set_transfer(std::uint64_t transfer, const QString& caption) {
    m_transfer = transfer;
    set_caption(caption);
    m_figures->clear();
    m_cancelling = false;
    m_cancel->setEnabled(transfer != 0);
}

void CDialogProcess::set_caption(const QString& caption) {
    // A long path is shortened in its middle, where it says least; the whole of it is
    // the tooltip.
    const int room = width() - 20;
    m_caption->setText(m_caption->fontMetrics().elidedText(caption, Qt::ElideMiddle, room));
    m_caption->setToolTip(caption);
}

void CDialogProcess::begin() {
    m_clock.start();
    show_figures(0);
}

void CDialogProcess::show_figures(std::uint64_t done) {
    if (m_cancelling) return;  // "Cancelling..." stays until the copy ends
    const double seconds = m_clock.isValid() ? static_cast<double>(m_clock.elapsed()) / 1000 : 0;
    m_figures->setText(QString::fromStdString(progress_figures(done, total, seconds)));
}

void CDialogProcess::OnCancel() {
    if (m_transfer == 0) return;
    cancel_transfer(m_transfer);
    m_cancelling = true;
    m_cancel->setEnabled(false);
    m_figures->setText(QStringLiteral("Cancelling..."));
}

}  // namespace lumo
