// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QVector>

namespace ostrev
{

// A grid of texts with a background colour per cell, fixed rows and columns,
// and the sizes a view should give it. The result grid and the point table
// of the test run window are such grids; the window only shows them.
class StringGrid : public QAbstractTableModel
{
    Q_OBJECT
  public:
    explicit StringGrid(QObject *parent = nullptr);

    void setSize(int columns, int rows);
    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    void setFixed(int fixedColumns, int fixedRows);
    int fixedRows() const { return m_fixedRows; }
    int fixedColumns() const { return m_fixedColumns; }

    QString text(int column, int row) const;
    void setText(int column, int row, const QString &text);
    // 24-bit colour with red in the low byte.
    quint32 colour(int column, int row) const;
    void setColour(int column, int row, quint32 colour);
    // Empties and whitens one cell.
    void clearCell(int column, int row);

    void setColumnWidth(int column, int width);
    int columnWidth(int column) const;
    void setRowHeight(int row, int height);
    int rowHeight(int row) const;
    void setFontSize(int size);
    int fontSize() const { return m_fontSize; }

    static QColor toQColor(quint32 bgr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

  Q_SIGNALS:
    void layoutSizesChanged();

  private:
    struct Cell {
        QString text;
        quint32 colour = 0xFFFFFF;
    };
    Cell *cell(int column, int row);
    const Cell *cell(int column, int row) const;

    int m_columns = 0;
    int m_rows = 0;
    int m_fixedColumns = 0;
    int m_fixedRows = 0;
    int m_fontSize = 8;
    QVector<Cell> m_cells;
    QVector<int> m_widths;
    QVector<int> m_heights;
};

} // namespace ostrev
