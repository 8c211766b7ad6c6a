// The bytes of a file as the hex view shows them: one row per 16 bytes, headed by
// the offset of its first byte (8 hex digits), a column per byte (two hex digits)
// and a last column with the row's bytes as ASCII, "." for a byte that is not a
// printable ASCII character.
//
// While editing is on, a byte's cell takes two hex digits in place of the byte: bytes
// are overwritten, never inserted or removed, so the file keeps its length. The model
// keeps the bytes it was given, to tell which have changed.
#pragma once

#include <QAbstractTableModel>
#include <QByteArray>

namespace lumo {

constexpr int hex_bytes_per_row = 16;

// The row of `data` that starts at `offset`, as one line of text: "00000010  4D 50 53
// ... 2E 31  MPSS.JO.2.0.c1-0" (the offset, the bytes, then the ASCII column; a
// short last row is padded so the ASCII column lines up).
QString hex_line(const QByteArray& data, qsizetype offset);
// The ASCII column's character for one byte.
QChar hex_ascii(char byte);

class hex_view_model : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int ascii_column = hex_bytes_per_row;

    explicit hex_view_model(QByteArray data, QObject* parent = nullptr);

    const QByteArray& bytes() const { return m_data; }
    bool modified() const { return m_data != m_original; }
    qsizetype changed_bytes() const;
    // The bytes as they are now become the ones the file holds (after a save).
    void mark_saved();
    void set_editable(bool on) { m_editable = on; }
    bool editable() const { return m_editable; }
    // The byte's cell, and the offset a cell stands for (-1 for the ASCII column and
    // the cells past the end).
    QModelIndex index_of(qsizetype offset) const;
    qsizetype offset_of(const QModelIndex& index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Takes one or two hex digits for a byte's cell; anything else changes nothing.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    QByteArray m_data;
    QByteArray m_original;
    bool m_editable = false;
};

}  // namespace lumo
