/*
 * Shows the bytes of one phone file in a table and lets small files be changed and written back.
 * The dialog opens read-only; OnEdit unlocks the model and the table together, and each change in
 * the model comes back through dataChanged to update_buttons. OnSave hands the bytes to the
 * CHexViews object and locks the window with m_saving until save_ended is called. Both ways of
 * closing, the window's close event and reject, ask may_close first.
 */
#include "ui/dialog_hex_view.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/figures_text.h"
#include "ui/hex_view_model.h"
#include "ui/hex_views.h"
#include "ui/message_box.h"
#include "ui/resource_ids.h"

namespace lumo {

namespace {

// A byte's editor: two hex digits, typed over the old ones.
class byte_delegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* edit = new QLineEdit(parent);
        edit->setMaxLength(2);
        edit->setAlignment(Qt::AlignCenter);
        // One digit passes as well as two, but an emptied box is not acceptable input.
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{1,2}")), edit));
        return edit;
    }
};

}  // namespace

CDialogHexView::CDialogHexView(QWidget* parent, CHexViews* views, const std::string& phone_path,
                               const QByteArray& data)
    : QDialog(parent), m_views(views), m_phonePath(phone_path) {
    setObjectName(id_name(IDD_HEX_VIEW));
    // The dialog frees itself once closed, so it must be created with new and its pointer not kept
    // past closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::Window);
    const QString path = QString::fromStdString(phone_path);
    setWindowTitle(QStringLiteral("Hex View - %1").arg(path));

    m_caption = new QLabel(this);
    m_caption->setObjectName(id_name(IDC_HEX_CAPTION));
    // As plain text, a path holding something like "<b>" is shown as it is and not read as markup.
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setText(QStringLiteral("%1, %2 bytes").arg(path, QString::fromStdString(grouped(data.size()))));

    m_model = new hex_view_model(data, this);
    m_table = new QTableView(this);
    m_table->setObjectName(id_name(IDC_HEX_TABLE));
    m_table->setModel(m_model);
    m_table->setItemDelegate(new byte_delegate(m_table));
    m_table->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Nothing can be typed until OnEdit sets other triggers.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 4);
    m_table->verticalHeader()->setFont(m_table->font());
    m_table->horizontalHeader()->setFont(m_table->font());
    const int cell = m_table->fontMetrics().horizontalAdvance(QStringLiteral("0000"));
    for (int column = 0; column < hex_bytes_per_row; ++column) m_table->setColumnWidth(column, cell);
    m_table->setColumnWidth(hex_view_model::ascii_column,
                            m_table->fontMetrics().horizontalAdvance(QString(hex_bytes_per_row + 2, QLatin1Char('M'))));
    m_table->horizontalHeader()->setStretchLastSection(true);

    m_edit = new QPushButton(QStringLiteral("&Edit"), this);
    m_edit->setObjectName(id_name(IDC_HEX_EDIT));
    m_save = new QPushButton(QStringLiteral("&Save"), this);
    m_save->setObjectName(id_name(IDC_HEX_SAVE));
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(id_name(IDCANCEL));
    // Push buttons in a dialog are auto-default; without this, Enter in the table could press one
    // of them.
    m_edit->setAutoDefault(false);
    m_save->setAutoDefault(false);
    m_close->setAutoDefault(false);
    if (data.size() > static_cast<qsizetype>(hex_edit_max_bytes))
        m_edit->setToolTip(QStringLiteral("Files of up to 64 KiB can be edited"));
    connect(m_edit, &QPushButton::clicked, this, &CDialogHexView::OnEdit);
    connect(m_save, &QPushButton::clicked, this, &CDialogHexView::OnSave);
    connect(m_close, &QPushButton::clicked, this, &CDialogHexView::reject);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &CDialogHexView::update_buttons);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_edit);
    buttons->addWidget(m_save);
    buttons->addStretch();
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_caption);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);

    const int width = m_table->verticalHeader()->sizeHint().width() + cell * hex_bytes_per_row +
                      m_table->columnWidth(hex_view_model::ascii_column) + 60;
    resize(width, 520);
    update_buttons();
}

// Derives all three buttons from the model and m_saving, so it must run after every change of
// either. A file of exactly hex_edit_max_bytes can still be edited.
void CDialogHexView::update_buttons() {
    const bool small = m_model->bytes().size() <= static_cast<qsizetype>(hex_edit_max_bytes);
    m_edit->setEnabled(small && !m_model->editable() && !m_saving);
    m_save->setEnabled(m_model->editable() && m_model->modified() && !m_saving);
    m_close->setEnabled(!m_saving);
}

void CDialogHexView::OnEdit() {
    if (m_model->bytes().size() > static_cast<qsizetype>(hex_edit_max_bytes)) return;
    m_model->set_editable(true);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
    // A cell the user already chose stays current; otherwise typing starts at the first byte.
    if (!m_table->currentIndex().isValid()) m_table->setCurrentIndex(m_model->index_of(0));
    m_table->setFocus();
    update_buttons();
}

void CDialogHexView::OnSave() {
    if (!m_model->editable() || !m_model->modified() || m_saving) return;
    // The size goes in before the path, so a "%1" within the path is not taken for a placeholder.
    const QString question = QStringLiteral("Write %1 bytes to %2?")
                                 .arg(m_model->bytes().size())
                                 .arg(QString::fromStdString(m_phonePath));
    if (show_message_box(this, question, box_buttons::ok_cancel) != box_answer::ok) return;
    // False means no save is under way, so the window stays unlocked and the changes remain in the
    // model.
    if (!m_views || !m_views->save(this, m_model->bytes())) return;
    // Set only after save has returned, so save_ended must come later than that; until it does,
    // the window can be neither saved again nor closed.
    m_saving = true;
    update_buttons();
}

// After a failed save the model stays modified: Save is enabled again, and closing still asks.
void CDialogHexView::save_ended(bool saved) {
    m_saving = false;
    if (saved) m_model->mark_saved();
    update_buttons();
}

// A save under way refuses closing without a message, even with nothing modified. A yes to
// discarding is kept in m_discarding, so a second pass during the same close does not ask again;
// after a Cancel the next attempt asks anew.
bool CDialogHexView::may_close() {
    if (m_saving) return false;  // the answer is on its way
    if (!m_model->modified() || m_discarding) return true;
    const QString question =
        QStringLiteral("Discard the changes to %1? Nothing is written.").arg(QString::fromStdString(m_phonePath));
    m_discarding = show_message_box(this, question, box_buttons::ok_cancel) == box_answer::ok;
    return m_discarding;
}

void CDialogHexView::closeEvent(QCloseEvent* event) {
    if (!may_close()) {
        event->ignore();
        return;
    }
    event->accept();
}

// Escape and the Close button arrive here, not through the title bar's close, so the check is
// needed here too.
void CDialogHexView::reject() {
    if (may_close()) done(QDialog::Rejected);
}

}  // namespace lumo
