// SPDX-License-Identifier: GPL-3.0-or-later
#include "stringgrid.h"

#include <QFont>

namespace ostrev
{

// Starts with zero columns and rows and no cells.
StringGrid::StringGrid(QObject *parent) : QAbstractTableModel(parent) {}

void StringGrid::setSize(int columns, int rows)
{
    // Negative sizes are clamped to zero.
    columns = std::max(columns, 0);
    rows = std::max(rows, 0);
    // An unchanged size returns without a model reset, so attached views are not reset.
    if (columns == m_columns && rows == m_rows)
        return;
    beginResetModel();
    // Cells are stored row by row in one vector, so the overlap of the old and new sizes is copied
    // cell by cell as the stride changes; growing from 3×2 to 4×2 moves cell (1,1) from index
    // 1*3+1=4 to 1*4+1=5, and new cells start empty and white.
    QVector<Cell> cells(columns * rows);
    for (int r = 0; r < std::min(rows, m_rows); ++r)
        for (int c = 0; c < std::min(columns, m_columns); ++c)
            cells[r * columns + c] = m_cells[r * m_columns + c];
    m_cells = std::move(cells);
    // Surviving columns and rows keep their sizes; added entries are value-initialised to 0 by
    // QVector::resize.
    m_widths.resize(columns);
    m_heights.resize(rows);
    m_columns = columns;
    m_rows = rows;
    endResetModel();
    // Emitted after endResetModel so a view reads the sizes of the new shape.
    Q_EMIT layoutSizesChanged();
}

void StringGrid::setFixed(int fixedColumns, int fixedRows)
{
    // Not checked against the grid size; data() simply compares each index against these counts.
    m_fixedColumns = fixedColumns;
    m_fixedRows = fixedRows;
    Q_EMIT layoutSizesChanged();
}

StringGrid::Cell *StringGrid::cell(int column, int row)
{
    // Coordinates outside the grid give null, which each accessor below turns into a no-op or a
    // default.
    if (column < 0 || row < 0 || column >= m_columns || row >= m_rows)
        return nullptr;
    return &m_cells[row * m_columns + column];
}

const StringGrid::Cell *StringGrid::cell(int column, int row) const
{
    // The const overload reuses the bounds check of the non-const one.
    return const_cast<StringGrid *>(this)->cell(column, row);
}

QString StringGrid::text(int column, int row) const
{
    const Cell *c = cell(column, row);
    // Reading outside the grid gives an empty string.
    return c ? c->text : QString();
}

void StringGrid::setText(int column, int row, const QString &text)
{
    // Writing outside the grid is ignored, as a string grid does.
    if (Cell *c = cell(column, row)) {
        c->text = text;
        // Only the changed cell is reported; note that index() takes (row, column), the reverse of
        // this class's argument order.
        Q_EMIT dataChanged(index(row, column), index(row, column));
    }
}

quint32 StringGrid::colour(int column, int row) const
{
    const Cell *c = cell(column, row);
    // Reading outside the grid gives white, the same as a fresh cell.
    return c ? c->colour : 0xFFFFFF;
}

void StringGrid::setColour(int column, int row, quint32 colour)
{
    if (Cell *c = cell(column, row)) {
        c->colour = colour;
        Q_EMIT dataChanged(index(row, column), index(row, column));
    }
}

void StringGrid::clearCell(int column, int row)
{
    setText(column, row, QString());
    setColour(column, row, 0xFFFFFF);
}

void StringGrid::setColumnWidth(int column, int width)
{
    // An out-of-range column is ignored, but the signal is still emitted.
    if (column >= 0 && column < m_columns)
        m_widths[column] = width;
    Q_EMIT layoutSizesChanged();
}

int StringGrid::columnWidth(int column) const
{
    return column >= 0 && column < m_columns ? m_widths[column] : 0;
}

void StringGrid::setRowHeight(int row, int height)
{
    // An out-of-range row is ignored, but the signal is still emitted.
    if (row >= 0 && row < m_rows)
        m_heights[row] = height;
    Q_EMIT layoutSizesChanged();
}

int StringGrid::rowHeight(int row) const
{
    return row >= 0 && row < m_rows ? m_heights[row] : 0;
}

void StringGrid::setFontSize(int size)
{
    m_fontSize = size;
    Q_EMIT layoutSizesChanged();
}

QColor StringGrid::toQColor(quint32 bgr)
{
    // Red sits in the low byte: 0x0000FF gives red 255, green 0 and blue 0, and 0xFFFFFF gives
    // white.
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

int StringGrid::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invisible root has rows, and valid parents have none.
    return parent.isValid() ? 0 : m_rows;
}

int StringGrid::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant StringGrid::data(const QModelIndex &index, int role) const
{
    const Cell *c = cell(index.column(), index.row());
    if (!c)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return c->text;
    case Qt::BackgroundRole:
        // Fixed rows and columns return no background, so the view paints its own default there;
        // other cells use their stored colour.
        if (index.row() < m_fixedRows || index.column() < m_fixedColumns)
            return {};
        return toQColor(c->colour);
    case Qt::ForegroundRole:
        // Text is always black and centred, whatever the cell colour.
        return QColor(Qt::black);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::FontRole: {
        // A default font with only its point size changed, built again on each call.
        QFont f;
        f.setPointSize(m_fontSize);
        return f;
    }
    default:
        return {};
    }
}

} // namespace ostrev
