/*
 * Settles on a folder by falling back step by step: the configured download location, the same
 * folder newly created, and at last the home folder.
 */
#include "ui/download_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace lumo {

namespace {

bool lies_inside(const QString& folder, const QString& home) {
    const QString clean_home = QDir::cleanPath(home);
    const QString clean_folder = QDir::cleanPath(folder);
    if (clean_home == QStringLiteral("/") || !QDir::isAbsolutePath(clean_folder)) return false;
    // The added slash keeps out siblings that merely begin alike: with home /home/u, /home/u/dl
    // lies inside and /home/u2 does not.
    return clean_folder == clean_home || clean_folder.startsWith(clean_home + QLatin1Char('/'));
}

}  // namespace

std::string download_folder() {
    const QString home = QDir::homePath();
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty()) folder = home;
    if (!QFileInfo(folder).isDir()) {
        if (lies_inside(folder, home)) QDir().mkpath(folder);
        // Tested again because mkpath may have failed or been left out.
        if (!QFileInfo(folder).isDir()) folder = home;
    }
    return QFile::encodeName(QDir::cleanPath(folder)).toStdString();
}

}  // namespace lumo
