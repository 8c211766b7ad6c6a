// CDialogProcess: the small progress window of a running transfer.
//
// A captionless child of the main frame, hidden until a transfer begins. The frame
// drives it: range 0..100, the transfer's size in `total`, shown, moved and hidden
// as the worker's progress messages arrive. Above the bar it names the copy; below
// it, the bytes done of the total, the rate and the time left; its Cancel button asks
// the worker to stop the copy between two chunks.
#pragma once

#include <QDialog>
#include <QElapsedTimer>

#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;

namespace lumo {

class CDialogProcess : public QDialog {
    Q_OBJECT

public:
    explicit CDialogProcess(QWidget* parent);

    std::uint64_t total = 0;  // size in bytes of the transfer in progress
    QProgressBar* progress_bar() const { return m_progress; }  // control IDC_PROGRESS
    // Control IDC_TRANSFER_CAPTION: "Copying SOURCE to DESTINATION", shortened in the
    // middle to fit; the whole text is its tooltip.
    QLabel* caption() const { return m_caption; }
    QLabel* figures() const { return m_figures; }               // control IDC_TRANSFER_FIGURES
    QPushButton* cancel_button() const { return m_cancel; }     // IDCANCEL

    // The copy about to start: its number (what Cancel stops) and what it copies.
    void set_transfer(std::uint64_t transfer, const QString& caption);
    std::uint64_t transfer() const { return m_transfer; }
    // A job over many files moves on to the next: a new caption, the rest as it is.
    void set_caption(const QString& caption);
    // The copy has begun: the figures start from 0 and the rate is timed from now.
    void begin();
    // `done` bytes have moved.
    void show_figures(std::uint64_t done);

public slots:
    // Asks the worker to stop the shown copy.
    void OnCancel();

private:
    QLabel* m_caption;
    QProgressBar* m_progress;
    QLabel* m_figures;
    QPushButton* m_cancel;
    std::uint64_t m_transfer = 0;
    bool m_cancelling = false;
    QElapsedTimer m_clock;
};

}  // namespace lumo
