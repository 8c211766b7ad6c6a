// COpenPortDialog: File > Open Port..., a port given by name.
//
// One box takes the name in any form the port names take (ports/port_names.h): a
// device path, a /dev/serial/by-id/ name, serial:NUMBER or tcp:HOST:PORT. It opens
// with the name given last, selected, so that Enter opens it again. OK is offered
// only while the box holds more than white space; the name is taken without the
// white space around it.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;

namespace lumo {

class COpenPortDialog : public QDialog {
    Q_OBJECT

public:
    // `last_name`: what the box starts with.
    explicit COpenPortDialog(QWidget* parent = nullptr, const std::string& last_name = "");

    // The name given, after OK.
    std::string port_name() const;

private:
    QLineEdit* m_editName;  // control IDC_PORT_NAME
    QPushButton* m_ok;
};

}  // namespace lumo
