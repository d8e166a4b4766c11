// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

namespace ostrev
{

// An in-memory table with named fields, an optional auto-increment key, a
// cursor, calculated fields and a row filter. It stands in for the run's
// scratch tables (point buffer, run tables, per-seat result lists) and is a
// model, so grids and reports read it directly.
class MemTable : public QAbstractTableModel
{
    Q_OBJECT
  public:
    struct Field {
        Field(QString n, QMetaType::Type t = QMetaType::QString, QString c = {})
            : name(std::move(n)), type(t), caption(std::move(c))
        {
        }
        QString name;
        QMetaType::Type type;
        QString caption; // grid title; the name when empty
    };
    // Computes a field from the stored fields of the same row (read through
    // the getter).
    using Calculator = std::function<QVariant(const std::function<QVariant(const QString &)> &get)>;

    MemTable(QString name, std::vector<Field> fields, QString autoIncField = {},
             QObject *parent = nullptr);

    const QString &tableName() const { return m_name; }
    const std::vector<Field> &fields() const { return m_fields; }
    int fieldIndex(const QString &name) const;

    // Calculated fields are read-only and computed on every read.
    void addCalculatedField(const QString &name, Calculator calc);

    // Rows visible through the filter, in insertion order.
    int count() const { return static_cast<int>(m_visible.size()); }
    bool isEmpty() const { return m_visible.empty(); }
    // Appends a row (unknown fields are refused) and makes it current.
    // Returns the auto-increment value, or 0 without such a field.
    int append(const QVariantMap &values);
    void setValue(int row, const QString &field, const QVariant &value);
    QVariant value(int row, const QString &field) const;
    void clear();

    // The cursor over visible rows (-1 when empty).
    int currentRow() const { return m_current; }
    void setCurrentRow(int row);
    QVariant current(const QString &field) const { return value(m_current, field); }

    // Filtering by the decimal text of one field: the link between a parent
    // table and its children. An empty field name switches filtering off.
    void setFilter(const QString &field, const QString &text);
    void clearFilter() { setFilter({}, {}); }
    QString filterText() const { return m_filterText; }

    // QAbstractTableModel
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

  Q_SIGNALS:
    void currentRowChanged(int row);

  private:
    void refilter();
    QVariant sourceValue(int sourceRow, const QString &field) const;
    bool accepts(int sourceRow) const;

    QString m_name;
    std::vector<Field> m_fields;
    std::vector<std::pair<QString, Calculator>> m_calculated;
    QString m_autoInc;
    int m_nextKey = 1;
    std::vector<QVariantList> m_rows;
    std::vector<int> m_visible; // source rows that pass the filter
    QString m_filterField;
    QString m_filterText;
    int m_current = -1;
};

} // namespace ostrev
