// One QApplication for the whole test program, on the offscreen platform unless the
// environment names another.
#include <QApplication>

#include <gtest/gtest.h>

#include "ui_test_support.h"

#include <cstdlib>

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumo"));
    lumo::test::install_modal_watchdog();
    return RUN_ALL_TESTS();
}
