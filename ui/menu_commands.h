// Menu and toolbar items that carry their command id (ui/resource_ids.h): as data,
// which the handlers read back, and as object name, by which code and tests find
// them.
#pragma once

#include <QString>

class QAction;
class QWidget;

namespace lumo {

// Appends an item with this caption and command id to a menu or a toolbar.
QAction* add_command(QWidget* menu_or_toolbar, const QString& caption, int id);

// The command id an item carries; 0 for an item without one.
int command_of(const QAction* item);

}  // namespace lumo
