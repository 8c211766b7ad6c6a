// Controls the dialogs share. Each control's numeric id is its object name
// (id_name, ui/resource_ids.h).
#pragma once

#include <QHBoxLayout>
#include <QPushButton>

namespace lumo {

// A push button with id `id`; not a default button unless made one.
QPushButton* id_push_button(QWidget* parent, int id, const char* text);

// The OK (IDOK, the default button) and Cancel (IDCANCEL) buttons.
struct ok_cancel_buttons {
    QPushButton* ok;
    QPushButton* cancel;
};
ok_cancel_buttons make_ok_cancel(QWidget* parent);

// OK and Cancel in one row, spread out as on the dialogs' templates.
QHBoxLayout* spread_button_row(const ok_cancel_buttons& buttons);

}  // namespace lumo
