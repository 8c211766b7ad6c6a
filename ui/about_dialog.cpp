/*
 * Builds a box of fixed size with the application icon, the version text and an OK button that
 * closes it as accepted.
 */
#include "ui/about_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/command_line.h"
#include "ui/icons.h"
#include "ui/resource_ids.h"

namespace lumo {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(id_name(IDD_ABOUTBOX));
    setWindowTitle(QStringLiteral("About Lumo"));
    auto* icon = new QLabel(this);
    icon->setPixmap(app_icon().pixmap(32, 32));
    auto* version = new QLabel(QStringLiteral("Lumo Version %1").arg(QLatin1String(lumo_version)), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(id_name(IDOK));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addSpacing(12);
    row->addWidget(version, 1);
    row->addWidget(ok, 0, Qt::AlignTop);
    // Passing `this` installs the layout on the dialog; `row`, created without a parent, gets its
    // owner from addLayout.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    // Holds the dialog at its size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace lumo
