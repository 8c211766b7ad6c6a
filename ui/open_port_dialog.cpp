/*
 * Builds the dialog that asks for a port name and hands the name back trimmed. One check, run at
 * each change of the text, turns OK on or off by the same trimming that port_name() applies, so an
 * accepted name is not empty.
 */
#include "ui/open_port_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialog_controls.h"
#include "ui/resource_ids.h"

namespace lumo {

COpenPortDialog::COpenPortDialog(QWidget* parent, const std::string& last_name) : QDialog(parent) {
    setObjectName(id_name(IDD_OPEN_PORT));
    setWindowTitle(QStringLiteral("Open Port"));

    auto* label = new QLabel(QStringLiteral("&Port: a device (/dev/ttyUSB2), its /dev/serial/by-id/ name, "
                                            "serial:NUMBER or tcp:HOST:PORT"),
                             this);
    label->setWordWrap(true);
    m_editName = new QLineEdit(QString::fromStdString(last_name), this);
    m_editName->setObjectName(id_name(IDC_PORT_NAME));
    m_editName->setMinimumWidth(360);
    m_editName->selectAll();
    // The buddy makes the label's shortcut, Alt+P, move the focus into the box.
    label->setBuddy(m_editName);
    const ok_cancel_buttons ok_cancel = make_ok_cancel(this);
    m_ok = ok_cancel.ok;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_editName);
    layout->addLayout(spread_button_row(ok_cancel));

    const auto offer_ok = [this] { m_ok->setEnabled(!m_editName->text().trimmed().isEmpty()); };
    // The starting text was set before the connection below exists, so the first state has to be
    // set by hand.
    offer_ok();
    connect(m_editName, &QLineEdit::textChanged, this, offer_ok);
    connect(ok_cancel.ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(ok_cancel.cancel, &QPushButton::clicked, this, &QDialog::reject);
}

std::string COpenPortDialog::port_name() const { return m_editName->text().trimmed().toStdString(); }

}  // namespace lumo
