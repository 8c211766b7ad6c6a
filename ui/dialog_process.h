// CDialogProcess: the small progress window of a running transfer.
//
// A captionless child of the main frame, hidden until a transfer begins. The frame
// drives it: range 0..100, the transfer's size in `total`, shown, moved and hidden
// as the worker's progress messages arrive.
#pragma once

#include <QDialog>

#include <cstdint>

class QProgressBar;

namespace lumo {

class CDialogProcess : public QDialog {
    Q_OBJECT

public:
    explicit CDialogProcess(QWidget* parent);

    std::uint64_t total = 0;  // size in bytes of the transfer in progress
    QProgressBar* progress_bar() const { return m_progress; }  // control IDC_PROGRESS

private:
    QProgressBar* m_progress;
};

}  // namespace lumo
