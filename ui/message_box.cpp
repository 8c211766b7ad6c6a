#include "ui/message_box.h"

#include <QLabel>
#include <QMessageBox>

#include <utility>

namespace lumo {

namespace {

message_box_hook& hook() {
    static message_box_hook instance;
    return instance;
}

}  // namespace

void set_message_box_hook(message_box_hook h) { hook() = std::move(h); }

box_answer show_message_box(QWidget* parent, const QString& text, box_buttons buttons,
                            const QString& informative) {
    if (hook()) return hook()({text, informative, buttons});

    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("Lumo"));
    // The texts carry names from the phone and the PC: shown as they are, never as
    // markup, so that a crafted name cannot change what a question says.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    if (!informative.isEmpty()) {
        box.setInformativeText(informative);
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    if (buttons == box_buttons::ok_cancel) {
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    } else {
        box.setIcon(informative.isEmpty() ? QMessageBox::Information : QMessageBox::Warning);
        box.setStandardButtons(QMessageBox::Ok);
    }
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok ? box_answer::ok : box_answer::cancel;
}

}  // namespace lumo
