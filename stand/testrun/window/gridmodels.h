// SPDX-License-Identifier: GPL-3.0-or-later
// Table models of the test run window's data-aware grids: the points of the
// running test program and the per-seat result lists of manual mode. Both
// show chosen fields of an in-memory table with their titles, centred, and
// colour the cells their rules name.
#pragma once

#include "measurestatistics.h"

#include <QAbstractTableModel>
#include <QVector>
#include <functional>
#include <optional>

namespace ostrev
{

class MemTable;

// A cell whose background is its own verdict, shown even in the current
// (highlighted) row.
inline constexpr int kOwnColourRole = Qt::UserRole + 1;

// Chosen fields of a MemTable as columns, rows one to one.
class FieldColumnsModel : public QAbstractTableModel
{
    Q_OBJECT
  public:
    struct Column {
        QString field;
        QString title;
    };
    FieldColumnsModel(MemTable &table, QVector<Column> columns, QObject *parent = nullptr);

    MemTable &table() const { return m_table; }
    const QVector<Column> &fieldColumns() const { return m_columns; }
    int columnOf(const QString &field) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

    // The colours depend on state outside the table: repaint one column.
    void recolour(const QString &field);

  protected:
    virtual QVariant cell(int row, const QString &field, int role) const;
    // Numbers in the general form, nothing for an empty cell.
    static QString numberText(const QVariant &v);

  private:
    MemTable &m_table;
    QVector<Column> m_columns;
};

// The points grid on the point buffer: "№", "%U", the three voltage phases,
// "%I" coloured by the point's current, the current phases, "KM", "LC" by
// its pick list, frequency, time, limits and the measurement count.
class PointsGridModel : public FieldColumnsModel
{
    Q_OBJECT
  public:
    // meterMaximum: PImax of the meter type on the stand, in amperes.
    PointsGridModel(MemTable &points, std::function<double()> meterMaximum,
                    QObject *parent = nullptr);
    // Design widths of the columns; 0 for those that share the rest.
    static int designWidth(const QString &field);

  protected:
    QVariant cell(int row, const QString &field, int role) const override;

  private:
    std::function<double()> m_meterMaximum;
};

// One seat's result list: "№ Точки", "Результат", "Среднее", "СКО". While the
// stand measures errors (measure state 2 or 3) a result beyond its row's
// limits is pink.
class ResultListModel : public FieldColumnsModel
{
    Q_OBJECT
  public:
    ResultListModel(MemTable &list, std::function<int()> measureState, QObject *parent = nullptr);

    // Colour of a result against its row's limits in a measure state; none
    // (invalid) when the rule does not colour the cell.
    static std::optional<TColor> ResultColour(int measureState, double result,
                                              std::optional<double> max, std::optional<double> min);

  protected:
    QVariant cell(int row, const QString &field, int role) const override;

  private:
    std::function<int()> m_measureState;
};

} // namespace ostrev
