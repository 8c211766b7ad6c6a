// What the window keeps between runs, with QSettings (organization "Lumo",
// application "lumo"; on Linux ~/.config/Lumo/lumo.conf): the port last opened by
// name (File > Open Port...) and the window's geometry when it was last closed.
#pragma once

#include <QByteArray>

#include <string>

namespace lumo {

// "" when none was opened by name yet.
std::string remembered_port_name();
void remember_port_name(const std::string& name);

// Empty when the window was never closed yet.
QByteArray remembered_window_geometry();
void remember_window_geometry(const QByteArray& geometry);

}  // namespace lumo
