#include "ui/hex_view_model.h"

#include <QBrush>
#include <QColor>

namespace lumo {

namespace {

QString two_digits(char byte) {
    return QStringLiteral("%1").arg(static_cast<unsigned char>(byte), 2, 16, QLatin1Char('0')).toUpper();
}

QString offset_text(qsizetype offset) {
    return QStringLiteral("%1").arg(static_cast<qulonglong>(offset), 8, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

QChar hex_ascii(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return value >= 0x20 && value < 0x7F ? QChar(value) : QLatin1Char('.');
}

QString hex_line(const QByteArray& data, qsizetype offset) {
    QString line = offset_text(offset) + QStringLiteral(" ");
    QString ascii;
    for (qsizetype i = offset; i < offset + hex_bytes_per_row; ++i) {
        if (i < data.size()) {
            line += QStringLiteral(" ") + two_digits(data[i]);
            ascii += hex_ascii(data[i]);
        } else {
            line += QStringLiteral("   ");
        }
    }
    return line + QStringLiteral("  ") + ascii;
}

hex_view_model::hex_view_model(QByteArray data, QObject* parent)
    : QAbstractTableModel(parent), m_data(data), m_original(std::move(data)) {}

qsizetype hex_view_model::changed_bytes() const {
    qsizetype changed = 0;
    for (qsizetype i = 0; i < m_data.size(); ++i) changed += m_data[i] != m_original[i];
    return changed;
}

void hex_view_model::mark_saved() {
    m_original = m_data;
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, ascii_column));
}

QModelIndex hex_view_model::index_of(qsizetype offset) const {
    if (offset < 0 || offset >= m_data.size()) return {};
    return index(static_cast<int>(offset / hex_bytes_per_row), static_cast<int>(offset % hex_bytes_per_row));
}

qsizetype hex_view_model::offset_of(const QModelIndex& index) const {
    if (!index.isValid() || index.column() >= ascii_column) return -1;
    const qsizetype offset = qsizetype{index.row()} * hex_bytes_per_row + index.column();
    return offset < m_data.size() ? offset : -1;
}

int hex_view_model::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return static_cast<int>((m_data.size() + hex_bytes_per_row - 1) / hex_bytes_per_row);
}

int hex_view_model::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ascii_column + 1; }

QVariant hex_view_model::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (index.column() == ascii_column) {
        if (role != Qt::DisplayRole) return {};
        QString ascii;
        const qsizetype start = qsizetype{index.row()} * hex_bytes_per_row;
        for (qsizetype i = start; i < start + hex_bytes_per_row && i < m_data.size(); ++i) ascii += hex_ascii(m_data[i]);
        return ascii;
    }
    const qsizetype offset = offset_of(index);
    if (offset < 0) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: return two_digits(m_data[offset]);
        case Qt::ForegroundRole:
            // A changed byte stands out until it is saved.
            if (m_data[offset] != m_original[offset]) return QBrush(QColor(0xc0, 0x00, 0x00));
            return {};
        case Qt::TextAlignmentRole: return int(Qt::AlignCenter);
        default: return {};
    }
}

QVariant hex_view_model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return offset_text(qsizetype{section} * hex_bytes_per_row);
    if (section == ascii_column) return QStringLiteral("ASCII");
    return two_digits(static_cast<char>(section));
}

Qt::ItemFlags hex_view_model::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (m_editable && offset_of(index) >= 0) flags |= Qt::ItemIsEditable;
    return flags;
}

bool hex_view_model::setData(const QModelIndex& index, const QVariant& value, int role) {
    const qsizetype offset = offset_of(index);
    if (role != Qt::EditRole || !m_editable || offset < 0) return false;
    const QString text = value.toString().trimmed();
    bool ok = false;
    const uint byte = text.toUInt(&ok, 16);
    if (!ok || text.isEmpty() || text.size() > 2 || byte > 0xFF) return false;
    m_data[offset] = static_cast<char>(byte);
    emit dataChanged(index, index);
    const QModelIndex ascii = this->index(index.row(), ascii_column);
    emit dataChanged(ascii, ascii);
    return true;
}

}  // namespace lumo
