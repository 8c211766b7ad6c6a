// Every message box of the window goes through here.
//
// The boxes are modal, titled with the application name "Lumo", and carry an OK
// button (OK and Cancel for confirmations; Replace, Skip and Cancel with "Apply to
// all" for one of several files in the way). Their texts are plain text: names from
// the phone or the PC show literally, whatever markup they hold. Tests install a hook
// that records the request and answers in place of the user, so no test ever waits
// on a modal box.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace lumo {

// skip_replace: "Replace", "Skip" and "Cancel", with an "Apply to all" box to tick, for
// one of several files that would be replaced.
enum class box_buttons { ok, ok_cancel, skip_replace };
// For skip_replace: ok is Replace; the *_all answers are Replace or Skip with "Apply
// to all" ticked.
enum class box_answer { ok, cancel, skip, ok_all, skip_all };

struct message_box_request {
    QString text;         // the main text
    QString informative;  // the detail shown under it; may be empty
    box_buttons buttons = box_buttons::ok;
};

// Shows the box on the interface thread and returns the user's answer.
box_answer show_message_box(QWidget* parent, const QString& text, box_buttons buttons = box_buttons::ok,
                            const QString& informative = {});

// While set, the hook answers in place of a real box. An empty function restores the
// real boxes. Only the interface thread calls the hook.
using message_box_hook = std::function<box_answer(const message_box_request&)>;
void set_message_box_hook(message_box_hook hook);

}  // namespace lumo
