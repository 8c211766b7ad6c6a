/*
 * Creates actions owned by the menu or toolbar they join, and reads their ids back.
 */
#include "ui/menu_commands.h"

#include <QAction>
#include <QWidget>

#include "ui/resource_ids.h"

namespace lumo {

QAction* add_command(QWidget* menu_or_toolbar, const QString& caption, int id) {
    auto* item = new QAction(caption, menu_or_toolbar);
    item->setData(id);
    item->setObjectName(id_name(id));
    menu_or_toolbar->addAction(item);
    return item;
}

// An item without data holds an invalid QVariant, which converts to 0.
int command_of(const QAction* item) { return item ? item->data().toInt() : 0; }

}  // namespace lumo
