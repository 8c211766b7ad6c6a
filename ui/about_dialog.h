// CAboutDlg: the About box (Help, About Lumo...).
#pragma once

#include <QDialog>

namespace lumo {

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace lumo
