// CDialogHexView: a phone file's bytes in hex and as text (ui/hex_view_model.h),
// read-only until "Edit" is pressed.
//
// Only a file of at most hex_edit_max_bytes can be edited; its bytes are overwritten
// in place (two hex digits over a byte), never inserted or removed. "Save" asks
// first ("Write N bytes to /efs/x?"), then hands the bytes to CHexViews, which has the
// worker write them through the safe replace and read them back; the answer says
// whether the read-back matched. Closing with changes not saved asks whether to
// discard them; discarding, like answering Cancel to the save question, writes
// nothing. While a save runs the buttons wait for it.
//
// A modeless window of its own, deleted when closed. The phone path in the title and
// the caption is shown as text, whatever it holds.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

class QLabel;
class QPushButton;
class QTableView;

namespace lumo {

class CHexViews;
class hex_view_model;

class CDialogHexView : public QDialog {
    Q_OBJECT

public:
    CDialogHexView(QWidget* parent, CHexViews* views, const std::string& phone_path, const QByteArray& data);

    const std::string& phone_path() const { return m_phonePath; }
    hex_view_model* model() const { return m_model; }
    QTableView* table() const { return m_table; }       // control IDC_HEX_TABLE
    QPushButton* edit_button() const { return m_edit; }  // IDC_HEX_EDIT
    QPushButton* save_button() const { return m_save; }  // IDC_HEX_SAVE
    QLabel* caption() const { return m_caption; }        // IDC_HEX_CAPTION
    bool saving() const { return m_saving; }

    void OnEdit();
    void OnSave();
    // The worker's answer to the save: `saved` when the bytes are on the phone and read
    // back equal.
    void save_ended(bool saved);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;  // Escape and Close: as closing the window

private:
    void update_buttons();
    bool may_close();

    CHexViews* m_views;
    std::string m_phonePath;
    hex_view_model* m_model;
    QLabel* m_caption;
    QTableView* m_table;
    QPushButton* m_edit;
    QPushButton* m_save;
    QPushButton* m_close;
    bool m_saving = false;
    bool m_discarding = false;  // the user agreed to lose the changes
};

}  // namespace lumo
