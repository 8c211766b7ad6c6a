/*
 * Creates buttons under a given parent and lays an OK and Cancel pair out in a row; connecting
 * their clicks is left to the caller.
 */
#include "ui/dialog_controls.h"

#include "ui/resource_ids.h"

namespace lumo {

QPushButton* id_push_button(QWidget* parent, int id, const char* text) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(id_name(id));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then press
    // the focused one instead of the default button.
    button->setAutoDefault(false);
    return button;
}

ok_cancel_buttons make_ok_cancel(QWidget* parent) {
    ok_cancel_buttons buttons{id_push_button(parent, IDOK, "OK"), id_push_button(parent, IDCANCEL, "Cancel")};
    buttons.ok->setDefault(true);
    return buttons;
}

QHBoxLayout* spread_button_row(const ok_cancel_buttons& buttons) {
    auto* row = new QHBoxLayout;
    // Stretches of 1, 2 and 1 share the spare width: of 80 spare pixels, 20 go to either end and
    // 40 between the buttons.
    row->addStretch(1);
    row->addWidget(buttons.ok);
    row->addStretch(2);
    row->addWidget(buttons.cancel);
    row->addStretch(1);
    return row;
}

}  // namespace lumo
