/*
 * Shows a modal question or notice and maps the button pressed to a box_answer. A request goes to
 * the hook first, if one is set, and then no widget is created; otherwise a QMessageBox gets its
 * icon and buttons from the kind asked for and is run. The hook is the one piece of state kept
 * between calls.
 */
#include "ui/message_box.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QMessageBox>

#include <utility>

namespace lumo {

namespace {

// A function-local static is built on first use, so a hook can be set even during static
// initialisation.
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
        // Qt creates this label inside setInformativeText, so the lookup has to follow that call.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    if (buttons == box_buttons::skip_replace) {
        box.setIcon(QMessageBox::Question);
        QPushButton* replace = box.addButton(QStringLiteral("Replace"), QMessageBox::AcceptRole);
        QPushButton* skip = box.addButton(QStringLiteral("Skip"), QMessageBox::NoRole);
        box.addButton(QMessageBox::Cancel);
        auto* all = new QCheckBox(QStringLiteral("Apply to all"), &box);
        box.setCheckBox(all);
        box.setDefaultButton(replace);
        box.exec();
        if (box.clickedButton() == replace) return all->isChecked() ? box_answer::ok_all : box_answer::ok;
        // Escape or closing the box counts as Cancel, where the tick in "Apply to all" plays no
        // part.
        if (box.clickedButton() == skip) return all->isChecked() ? box_answer::skip_all : box_answer::skip;
        return box_answer::cancel;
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
