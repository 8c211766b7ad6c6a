// Writes the window's icon as PNG files of an icon theme at build time:
//   lumo-write-icons THEME_FOLDER SIZE...    (THEME_FOLDER/<n>x<n>/apps/lumo.png)
#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/icons.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: lumo-write-icons THEME_FOLDER SIZE...\n");
        return 2;
    }
    int qt_argc = 1;
    QGuiApplication app(qt_argc, argv);
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const QString side = QString::number(size);
        const QString folder = QString::fromLocal8Bit(argv[1]) + "/" + side + "x" + side + "/apps";
        if (size <= 0 || !QDir().mkpath(folder) || !lumo::app_pixmap(size).save(folder + "/lumo.png", "PNG")) {
            std::fprintf(stderr, "lumo-write-icons: cannot write the %s pixel icon into %s\n", argv[i], argv[1]);
            return 1;
        }
    }
    return 0;
}
