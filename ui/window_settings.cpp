/*
 * Keeps two values in the persistent settings store; every call opens its own short-lived
 * QSettings object, so readers and writers share only the keys.
 */
#include "ui/window_settings.h"

#include <QSettings>
#include <QString>

namespace lumo {
namespace {

const QString port_key = QStringLiteral("port/opened_by_name");
const QString geometry_key = QStringLiteral("window/geometry");

// QSettings cannot be copied, so this returns the temporary itself; a named local would not
// compile.
QSettings settings() { return QSettings(QStringLiteral("Lumo"), QStringLiteral("lumo")); }

}  // namespace

std::string remembered_port_name() { return settings().value(port_key).toString().toStdString(); }

void remember_port_name(const std::string& name) { settings().setValue(port_key, QString::fromStdString(name)); }

QByteArray remembered_window_geometry() { return settings().value(geometry_key).toByteArray(); }

void remember_window_geometry(const QByteArray& geometry) { settings().setValue(geometry_key, geometry); }

}  // namespace lumo
