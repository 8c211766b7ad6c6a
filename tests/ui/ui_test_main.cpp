// One QApplication for the whole test program, on the offscreen platform unless the
// environment names another, with the window's settings in a scratch folder.
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ui_test_support.h"

#include <cstdlib>

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumo"));
    // What the window remembers goes to a scratch folder, never the user's own.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    setenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit().constData(), 1);
    lumo::test::install_modal_watchdog();
    return RUN_ALL_TESTS();
}
